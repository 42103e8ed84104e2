# The HTTP client and the HTTP job against a local HTTP server.
kz_integration_test(integration_http SOURCES core_http_test.cpp core_httpjob_test.cpp core_https_test.cpp LIBS kz_core)
