# The offline monitor with real encoded audio on loopback, proved with ffprobe and ffmpeg.
kz_integration_test(integration_offline SOURCES offline_monitor_test.cpp LIBS kz_offline kz_broadcast)

# The headless program's monitor on its fixed ports with several listeners at once.
kz_integration_test(integration_offline_program SOURCES offline_program_test.cpp LIBS kz_offline
                    RESOURCE_LOCK offline_monitor_ports)
target_compile_definitions(integration_offline_program PRIVATE KAZAGURU_BIN_DIR="${KAZAGURU_BIN_DIR}")
add_dependencies(integration_offline_program kazaguru kz_data)
