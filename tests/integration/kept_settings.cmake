# The program itself, windowed (offscreen) and headless over a PulseAudio daemon of its own: every
# control changed through kazaguru-remote, the program closed and started again, every change there.
kz_integration_test(integration_kept_settings SOURCES kept_settings_program_test.cpp)
target_compile_definitions(integration_kept_settings PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_kept_settings kazaguru kazaguru-remote kz_data)
