# The effect pads on a real PulseAudio daemon with a null sink: key releases through the pads,
# heard on the sink's monitor.
kz_integration_test(integration_pads SOURCES pads_test.cpp LIBS kz_player)
