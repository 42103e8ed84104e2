# The control channel: the real kazaguru-remote and raw Unix-socket peers against an in-process control
# server, under a temporary XDG_RUNTIME_DIR.
kz_integration_test(integration_control SOURCES control_channel_test.cpp LIBS kz_platform)
target_compile_definitions(integration_control PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_control kazaguru-remote)
