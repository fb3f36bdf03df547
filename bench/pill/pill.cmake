# The conversation store: what a streamed reply costs the main thread per piece, and how long the
# background write and a load take for a large history.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_pill ${CMAKE_CURRENT_LIST_DIR}/ConversationStoreBench.cpp)
target_link_libraries(bench_pill PRIVATE parlune_bench_qt_main parlune_core benchmark::benchmark)
