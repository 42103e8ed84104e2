# The program itself, headless, on air to icecast2 with a loud music-like input: the limiter keeps
# the broadcast and the recording under its ceiling, the loudness figures agree with ffmpeg's.
kz_integration_test(integration_programsound SOURCES programsound_program_test.cpp)
target_compile_definitions(integration_programsound PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_programsound kazaguru kazaguru-remote kz_data)
