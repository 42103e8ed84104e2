# The tag reader and the playlist reader (sound files and playlists come from anywhere).
add_executable(tag_fuzz tag_fuzz.cpp)
target_link_libraries(tag_fuzz PRIVATE kz_player)
set_target_properties(tag_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
# Small tagged files of each format, copies cut short inside their tags, and playlists.
file(GLOB tags_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/tags/*)
add_test(NAME fuzz_tags_corpus COMMAND tag_fuzz ${tags_corpus})
set_tests_properties(fuzz_tags_corpus PROPERTIES LABELS unit)
