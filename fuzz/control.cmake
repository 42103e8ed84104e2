# The control channel's line protocol (what any process of the user may write to the control socket).
add_executable(control_line_fuzz control_line_fuzz.cpp)
target_link_libraries(control_line_fuzz PRIVATE kz_platform)
set_target_properties(control_line_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB control_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/control/*)
add_test(NAME fuzz_control_line_corpus COMMAND control_line_fuzz ${control_corpus})
set_tests_properties(fuzz_control_line_corpus PROPERTIES LABELS unit)
