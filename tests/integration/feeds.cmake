# The feed reader against a local HTTP server: fetching with conditional requests and the cache,
# discovery as a job, the bounds, and the fetcher's passes and shutdown.
kz_integration_test(integration_feeds SOURCES feeds_fetch_test.cpp LIBS kz_feeds)
# The program itself, headless: the fetcher without a window, the reload from the remote.
kz_integration_test(integration_feeds_program SOURCES feeds_program_test.cpp)
target_compile_definitions(integration_feeds_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_feeds_program kazaguru kazaguru-remote kz_data)
