# The program's own MPRIS 2 player on a private D-Bus session bus, driven by the real playerctl and
# read by the program's own MPRIS client.
kz_integration_test(integration_mprisserver SOURCES mprisserver_test.cpp LIBS kz_platform)
