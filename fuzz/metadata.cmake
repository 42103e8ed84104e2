# The now-playing announcement parser (texts other programs send to the remote control).
add_executable(messenger_fuzz messenger_fuzz.cpp)
target_link_libraries(messenger_fuzz PRIVATE kz_metadata)
set_target_properties(messenger_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB messenger_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/messenger/*)
add_test(NAME fuzz_messenger_corpus COMMAND messenger_fuzz ${messenger_corpus})
set_tests_properties(fuzz_messenger_corpus PROPERTIES LABELS unit)
