# The effect pads: from a hot key's release to the pad's first sample on a PulseAudio test daemon's
# null-sink monitor. Run by hand: build/bench/pad_latency [--presses N].
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
add_executable(pad_latency pad_latency.cpp)
target_link_libraries(pad_latency PRIVATE kz_player kz_testsupport PkgConfig::PULSE)
set_target_properties(pad_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The main thread's hold when a pad's file is chosen: build/bench/pad_choose [--choices N].
add_executable(pad_choose pad_choose.cpp)
target_link_libraries(pad_choose PRIVATE kz_player kz_testsupport)
set_target_properties(pad_choose PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
