# The congestion dialog's destination file and its reading of the directory list.
add_executable(autodest_fuzz autodest_fuzz.cpp)
target_link_libraries(autodest_fuzz PRIVATE kz_directory)
set_target_properties(autodest_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
# Destination files and directory lists, well-formed and broken, go through it on every test run.
file(GLOB autodest_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/autodest/*)
add_test(NAME fuzz_autodest_corpus COMMAND autodest_fuzz ${autodest_corpus})
set_tests_properties(fuzz_autodest_corpus PROPERTIES LABELS unit)
