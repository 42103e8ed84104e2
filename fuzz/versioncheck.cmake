# The version file's text from the author's site (or whoever answers in its place).
add_executable(version_text_fuzz version_text_fuzz.cpp)
target_link_libraries(version_text_fuzz PRIVATE kz_directory)
set_target_properties(version_text_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB version_text_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/versiontext/*)
add_test(NAME fuzz_version_text_corpus COMMAND version_text_fuzz ${version_text_corpus})
set_tests_properties(fuzz_version_text_corpus PROPERTIES LABELS unit)
