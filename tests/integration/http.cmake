# The HTTP client and the HTTP job against a local HTTP server, and the URL opener running the
# real xdg-open.
kz_integration_test(integration_http SOURCES core_http_test.cpp core_httpjob_test.cpp LIBS kz_core)
kz_integration_test(integration_urlopener SOURCES urlopener_test.cpp LIBS kz_platform kz_core)
