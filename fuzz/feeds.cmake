# The feed parser and the page built from it, and the head tokenizer of feed discovery.
add_executable(feed_parser_fuzz feed_parser_fuzz.cpp)
target_link_libraries(feed_parser_fuzz PRIVATE kz_feeds)
set_target_properties(feed_parser_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB feed_parser_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/feedparser/*)
add_test(NAME fuzz_feed_parser_corpus COMMAND feed_parser_fuzz ${feed_parser_corpus})
set_tests_properties(fuzz_feed_parser_corpus PROPERTIES LABELS unit)

add_executable(feed_head_fuzz feed_head_fuzz.cpp)
target_link_libraries(feed_head_fuzz PRIVATE kz_feeds)
set_target_properties(feed_head_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB feed_head_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/feedhead/*)
add_test(NAME fuzz_feed_head_corpus COMMAND feed_head_fuzz ${feed_head_corpus})
set_tests_properties(fuzz_feed_head_corpus PROPERTIES LABELS unit)
