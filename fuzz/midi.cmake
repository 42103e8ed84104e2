# The MIDI tempo-map reader (playlist and pad files come from anywhere).
add_executable(midi_timing_fuzz midi_timing_fuzz.cpp)
target_link_libraries(midi_timing_fuzz PRIVATE kz_audio)
set_target_properties(midi_timing_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB midi_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/midi/*)
add_test(NAME fuzz_midi_timing_corpus COMMAND midi_timing_fuzz ${midi_corpus})
set_tests_properties(fuzz_midi_timing_corpus PROPERTIES LABELS unit)
