# The capture path: our capture (ring, capture thread, 100 ms blocks) next to a plain pa_simple read of
# the same device, and the push stream's cost per block. Run by hand: build/bench/capture_path.
find_package(benchmark REQUIRED)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_executable(capture_path capture_path.cpp)
target_link_libraries(capture_path PRIVATE kz_audio benchmark::benchmark PkgConfig::PULSE_SIMPLE)
set_target_properties(capture_path PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
