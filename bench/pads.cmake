# The effect pads: from a hot key's release to the pad's first sample on a PulseAudio test daemon's
# null-sink monitor. Run by hand: build/bench/pad_latency [--presses N].
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
add_executable(pad_latency pad_latency.cpp)
target_link_libraries(pad_latency PRIVATE kz_player kz_testsupport PkgConfig::PULSE)
set_target_properties(pad_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
