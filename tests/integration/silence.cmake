# Silence detection in the headless program on air to icecast2: the backup in the recording and
# the listener's stream, the status and the notify event.
kz_integration_test(integration_silence_program SOURCES silence_program_test.cpp)
target_compile_definitions(integration_silence_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_silence_program kazaguru kazaguru-remote kz_data)
