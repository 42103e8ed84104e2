# The program itself, headless, on air to icecast2s in Opus and FLAC: listeners, late listeners and
# recordings decode, a title travels inside the stream without a gap, the wire keeps the bit rate,
# destinations of other formats go beside it, and settings out of range are said once.
kz_integration_test(integration_oggformats_program SOURCES oggformats_program_test.cpp)
target_compile_definitions(integration_oggformats_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_oggformats_program kazaguru kazaguru-remote kz_data)
