# The program itself, headless, on air to a main server and several other destinations on icecast2s
# of their own: a frozen one (SIGSTOP) holds up nobody else and comes back; a refused one says why;
# equal streams share an encoder; a destination's title waits out its delay.
kz_integration_test(integration_destinations_program SOURCES destinations_program_test.cpp)
target_compile_definitions(integration_destinations_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_destinations_program kazaguru kazaguru-remote kz_data)
