# The audience as the program shows it, headless, on air to icecast2: the directory list's
# figures, or icecast's own when no list is set.
kz_integration_test(integration_audience_program SOURCES audience_program_test.cpp)
target_compile_definitions(integration_audience_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_audience_program kazaguru kazaguru-remote kz_data)
