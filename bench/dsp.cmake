# The filters and live effects of the capture path: the Chebyshev low-pass in samples per second per
# channel, the converter per 100 ms block, each effect per 100 ms block. Run by hand: build/bench/dsp.
find_package(benchmark REQUIRED)
add_executable(dsp dsp.cpp)
target_link_libraries(dsp PRIVATE kz_audio benchmark::benchmark)
set_target_properties(dsp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
