# The effect pads on a real PulseAudio daemon with a null sink: key releases through the pads,
# heard on the sink's monitor and, beside a real audio engine, in the WAV recording of the mix.
kz_integration_test(integration_pads SOURCES pads_test.cpp LIBS kz_player kz_audio kz_broadcast)
