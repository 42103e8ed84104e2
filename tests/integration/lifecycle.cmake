# The program's life on its folder: one program per folder, changes on disk before the close,
# leftovers of a killed save, and the close on SIGTERM and SIGINT with and without a window.
kz_integration_test(integration_lifecycle SOURCES lifecycle_program_test.cpp)
target_compile_definitions(integration_lifecycle PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_lifecycle kazaguru kazaguru-remote kz_data)
