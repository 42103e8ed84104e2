# The version check and the message to the author against a local HTTP server standing in for the
# author's site.
kz_integration_test(integration_versioncheck SOURCES versioncheck_test.cpp LIBS kz_directory)
