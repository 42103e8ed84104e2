# The offline monitor with real encoded audio on loopback, proved with ffprobe and ffmpeg.
if(TARGET kz_offline)
  kz_integration_test(integration_offline SOURCES offline_monitor_test.cpp LIBS kz_offline)
endif()
