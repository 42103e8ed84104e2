# The call port over real TCP on loopback.
kz_integration_test(integration_callport SOURCES callport_test.cpp LIBS kz_audio)
# The call and virtual-mix inputs in the program, with PulseAudio, icecast2 and the WAV recording.
kz_integration_test(integration_callvmix SOURCES callvmix_program_test.cpp LIBS kz_test_form1 SERIAL)
target_compile_definitions(integration_callvmix PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_callvmix kazaguru kazaguru-remote kz_data)
