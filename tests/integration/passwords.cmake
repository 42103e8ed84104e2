# Passwords out of reach of other users: the settings files private to the DJ (0600).
kz_integration_test(integration_passwords SOURCES passwords_program_test.cpp)
target_compile_definitions(integration_passwords PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_passwords kazaguru kazaguru-remote kz_data)
