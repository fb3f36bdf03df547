# Shared by the benchmarks: a main that creates the Qt application first.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_library(parlune_bench_qt_main STATIC ${CMAKE_CURRENT_LIST_DIR}/QtBenchmarkMain.cpp)
target_link_libraries(parlune_bench_qt_main PUBLIC Qt6::Core benchmark::benchmark)
