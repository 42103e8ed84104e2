# The program itself, headless, on air over TLS to icecast2's TLS socket: an authority's certificate,
# one of the server's own making refused with its fingerprint, then trusted by that fingerprint.
kz_integration_test(integration_tls_program SOURCES tls_program_test.cpp LIBS kz_core)
target_compile_definitions(integration_tls_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_tls_program kazaguru kazaguru-remote kz_data)
