# The level meters of the program itself, headless with a tone, read through kazaguru-remote.
kz_integration_test(integration_meters_program SOURCES meters_program_test.cpp)
target_compile_definitions(integration_meters_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_meters_program kazaguru kazaguru-remote kz_data)
