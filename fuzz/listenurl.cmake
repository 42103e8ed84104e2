# The tweet template expansion: the corpus and the shipped language files (their templates among
# everything else) go through the target on every test run.
add_executable(tweet_template_fuzz tweet_template_fuzz.cpp)
target_link_libraries(tweet_template_fuzz PRIVATE kz_directory)
set_target_properties(tweet_template_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB tweet_template_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/tweettemplate/* ${CMAKE_SOURCE_DIR}/data/*.lng)
add_test(NAME fuzz_tweet_template_corpus COMMAND tweet_template_fuzz ${tweet_template_corpus})
set_tests_properties(fuzz_tweet_template_corpus PROPERTIES LABELS unit)
