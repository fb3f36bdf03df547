# The file tools: organising a folder of 10,000 files (one log append per move) and the read of a
# full 10 MiB file-action log that the supervisor makes at the end of every task (goal: ≤ 50 ms).
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_file_tools ${CMAKE_CURRENT_LIST_DIR}/FileToolsBench.cpp)
target_link_libraries(bench_file_tools PRIVATE parlune_bench_qt_main parlune_core benchmark::benchmark)
