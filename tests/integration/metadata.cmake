# The now-playing sources and the metadata update against local HTTP servers.
kz_integration_test(integration_metadata SOURCES metadata_http_test.cpp LIBS kz_metadata)
