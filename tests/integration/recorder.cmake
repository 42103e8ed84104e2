# The program itself, headless, recording its program in parts: by hand off air and with a
# broadcast to icecast2.
kz_integration_test(integration_recorder_program SOURCES recorder_program_test.cpp)
target_compile_definitions(integration_recorder_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_recorder_program kazaguru kazaguru-remote kz_data)
