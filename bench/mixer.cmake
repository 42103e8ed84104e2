# The capture callback per 100 ms block: the plain mix at the start gains, and with the voice
# changer, the live effects and the anti-Nyquist filter on. Run by hand: build/bench/capture_callback.
find_package(benchmark REQUIRED)
add_executable(capture_callback capture_callback.cpp)
target_link_libraries(capture_callback PRIVATE kz_audio benchmark::benchmark)
set_target_properties(capture_callback PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
