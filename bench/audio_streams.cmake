# The streams of the audio layer per 100 ms block (mixer with a 16 kHz mono source, pitch shift at
# +5 semitones, MP3 decoding) and, with --pacing[=SECONDS], the pace of a file: input against the
# monotonic clock. Run by hand: build/bench/audio_streams [--pacing=60]. Needs ffmpeg for its files.
find_package(benchmark REQUIRED)
add_executable(audio_streams audio_streams.cpp)
target_link_libraries(audio_streams PRIVATE kz_audio benchmark::benchmark)
set_target_properties(audio_streams PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
