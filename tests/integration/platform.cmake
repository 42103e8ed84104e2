# The desktop's now-playing sources: MPRIS players (mpv with mpv-mpris) on a private D-Bus session bus,
# and window titles on a real Xvfb server.

# The test makes its own windows through xcb.
pkg_check_modules(KZ_TEST_XCB REQUIRED IMPORTED_TARGET xcb)

kz_integration_test(integration_platform_nowplaying SOURCES platform_nowplaying_test.cpp
                    LIBS kz_platform PkgConfig::KZ_TEST_XCB)
