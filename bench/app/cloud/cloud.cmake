# Streaming model replies: the SSE line parser's throughput, and how long a piece takes from the
# socket to the consumer.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_cloud ${CMAKE_CURRENT_LIST_DIR}/CloudBench.cpp)
target_link_libraries(bench_cloud PRIVATE parlune_bench_qt_main parlune_core benchmark::benchmark)
