# The listener statistics: a local HTTP server serving a directory list and a SHOUTcast statistics
# page, and the program on air to a real icecast2 with listeners connected.
kz_integration_test(integration_listenerstats SOURCES listenerstats_http_test.cpp listenerstats_icecast_test.cpp
                    LIBS kz_directory kz_test_form1)
