# Passwords out of plain files: the settings files private to the DJ (0600), and the passwords in a
# real GNOME Keyring on a D-Bus session bus of the test's own, or in the files without one.
kz_integration_test(integration_passwords SOURCES passwords_program_test.cpp)
target_compile_definitions(integration_passwords PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_passwords kazaguru kazaguru-remote kz_data)
