# The audio engine over a real PulseAudio daemon: device list, device choice, monitor output.
kz_integration_test(integration_audio_engine SOURCES audio_engine_test.cpp LIBS kz_audio)
