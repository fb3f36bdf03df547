# The agent loop: our own cost of one turn (the body with the whole conversation resent, and the
# answer read back) at the first turn and near the ceiling, with a 20 KB tool result per turn.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_agent ${CMAKE_CURRENT_LIST_DIR}/AgentLoopBench.cpp)
target_link_libraries(bench_agent PRIVATE parlune_bench_qt_main parlune_core benchmark::benchmark)
