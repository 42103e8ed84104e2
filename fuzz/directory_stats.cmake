# The listener statistics' parsers of what servers send: the directory list, the SHOUTcast
# statistics page and icecast's status JSON.
foreach(target directory_list_fuzz server_stats_fuzz)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE kz_directory)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
# Example lists and pages go through the targets on every test run.
file(GLOB directory_list_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/directory_list/*)
add_test(NAME fuzz_directory_list_corpus COMMAND directory_list_fuzz ${directory_list_corpus})
file(GLOB server_stats_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/server_stats/*)
add_test(NAME fuzz_server_stats_corpus COMMAND server_stats_fuzz ${server_stats_corpus})
set_tests_properties(fuzz_directory_list_corpus fuzz_server_stats_corpus PROPERTIES LABELS unit)
