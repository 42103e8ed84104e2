# A DJ scripting a show from a shell: refusals the DJ understands, exit codes scripts can trust, the
# window's boxes never holding the remote, and the program's own word when something is missing.
kz_integration_test(integration_scripting_faults SOURCES scripting_faults_program_test.cpp
                    RESOURCE_LOCK offline_monitor_ports)
target_compile_definitions(integration_scripting_faults PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}"
                           KAZAGURU_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(integration_scripting_faults kazaguru kazaguru-remote kz_data)
