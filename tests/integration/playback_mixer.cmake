# The playback mixer against a real PulseAudio daemon with several null sinks and sources: slots,
# volumes in dB as pactl reads them, mutes, playbackmixer.ini across a restart of the main window.
kz_integration_test(integration_playback_mixer SOURCES playback_mixer_test.cpp LIBS kz_test_form1)
# The program itself, headless over that daemon, driven by kazaguru-remote.
kz_integration_test(integration_playback_mixer_program SOURCES playback_mixer_program_test.cpp)
target_compile_definitions(integration_playback_mixer_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_playback_mixer_program kazaguru kazaguru-remote kz_data)
