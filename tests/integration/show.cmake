# A whole show driven by kazaguru-remote: the program headless, on air to icecast2, a real sound
# server for the pads.
kz_integration_test(integration_show SOURCES show_program_test.cpp)
target_compile_definitions(integration_show PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_show kazaguru kazaguru-remote kz_data)
