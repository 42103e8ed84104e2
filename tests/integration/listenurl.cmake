# The listening address of both server types answered by a real icecast2, and the tweet following
# the broadcast's state.
kz_integration_test(integration_listenurl SOURCES listenurl_test.cpp LIBS kz_test_form1 kz_directory)
