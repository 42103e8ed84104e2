# The program's own MPRIS 2 player on a private D-Bus session bus, driven by the real playerctl and
# read by the program's own MPRIS client.
kz_integration_test(integration_mprisserver SOURCES mprisserver_test.cpp LIBS kz_platform)
# The program itself on a private session bus: Play from a fresh start, Raise with and without a
# window, through playerctl and a plain bus client.
kz_integration_test(integration_mpris_program SOURCES mpris_program_test.cpp)
target_compile_definitions(integration_mpris_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_mpris_program kazaguru kazaguru-remote kz_data)
