# The floor under the program's idle cost: an empty Qt event loop with the program's idle timers.
# Run beside the program by bench/onair_cost.
add_executable(timer_floor timer_floor.cpp)
target_link_libraries(timer_floor PRIVATE Qt6::Core)
set_target_properties(timer_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
