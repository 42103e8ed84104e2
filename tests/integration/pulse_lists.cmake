# Lists and streams that follow the sound server, on PulseAudio and on PipeWire's PulseAudio
# service: the capture list and the playback mixer on new and removed devices and streams, captures
# pinned to their device, the call program's stream taken at once and at one level.
kz_integration_test(integration_pulse_lists SOURCES pulse_lists_test.cpp LIBS kz_test_form1)
