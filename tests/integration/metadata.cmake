# The now-playing sources and the metadata update against local HTTP servers; the program itself,
# headless, with a real icecast2, a private session bus with mpv, and kazaguru-remote.
kz_integration_test(integration_metadata SOURCES metadata_http_test.cpp LIBS kz_metadata)
kz_integration_test(integration_metadata_icecast SOURCES metadata_icecast_test.cpp LIBS kz_metadata)
kz_integration_test(integration_remote_program SOURCES remote_program_test.cpp)
target_compile_definitions(integration_remote_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_remote_program kazaguru kazaguru-remote kz_data)
# The program itself, headless, on air to icecast2: titles and the stream's name as listeners and
# the status page get them, per format and title charset.
kz_integration_test(integration_titles_program SOURCES titles_program_test.cpp)
target_compile_definitions(integration_titles_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_titles_program kazaguru kz_data)
