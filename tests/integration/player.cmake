# The internal player inside the program: the playlist's continuous and repeat play heard in the
# broadcast mix, with a silent live input.
kz_integration_test(integration_player SOURCES player_test.cpp LIBS kz_test_form1)
