# The audio layer's devices against a real PulseAudio daemon with a null sink: capture, device list,
# playback.
kz_integration_test(integration_audio_pulse SOURCES audio_pulse_test.cpp LIBS kz_audio)
