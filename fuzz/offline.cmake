# The offline monitor's header reader and parser (what a local source or web client sends first).
add_executable(offline_header_fuzz offline_header_fuzz.cpp)
target_link_libraries(offline_header_fuzz PRIVATE kz_offline)
set_target_properties(offline_header_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
# Example handshakes and a request go through the target on every test run.
file(GLOB offline_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/offline/*)
add_test(NAME fuzz_offline_header_corpus COMMAND offline_header_fuzz ${offline_corpus})
set_tests_properties(fuzz_offline_header_corpus PROPERTIES LABELS unit)

# The frame-sync finders a new listener of the offline monitor starts by (MP3, ADTS, Ogg pages).
add_executable(framesync_fuzz framesync_fuzz.cpp)
target_link_libraries(framesync_fuzz PRIVATE kz_offline)
set_target_properties(framesync_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
file(GLOB framesync_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/framesync/*)
add_test(NAME fuzz_framesync_corpus COMMAND framesync_fuzz ${framesync_corpus})
set_tests_properties(fuzz_framesync_corpus PROPERTIES LABELS unit)
