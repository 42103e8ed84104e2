# The HTTP client against a local HTTP server, and the URL opener running the real xdg-open.
kz_integration_test(integration_http SOURCES core_http_test.cpp LIBS kz_core)
