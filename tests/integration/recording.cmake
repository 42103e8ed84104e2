# The program itself, headless, recording into a tmpfs that runs full while on air to icecast2.
# Mounting the tmpfs needs root; without it the test says so and skips.
kz_integration_test(integration_recording_program SOURCES recording_program_test.cpp)
target_compile_definitions(integration_recording_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_recording_program kazaguru kazaguru-remote kz_data)
