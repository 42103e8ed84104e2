# The program itself, headless, on air to an icecast2 that a second icecast2 relays, both set up with
# the icecast.xml pieces README's "Many listeners" gives (the test reads them from README).
kz_integration_test(integration_relay_program SOURCES relay_program_test.cpp)
target_compile_definitions(integration_relay_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}"
                                                         KAZAGURU_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(integration_relay_program kazaguru kazaguru-remote kz_data)
