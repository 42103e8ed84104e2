# The program on air through a proxy of the test's own that throttles the path or makes it a
# blackhole: the speed it shows and a silent path noticed and retried.
kz_integration_test(integration_network_program SOURCES network_program_test.cpp)
target_compile_definitions(integration_network_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_network_program kazaguru kz_data)
