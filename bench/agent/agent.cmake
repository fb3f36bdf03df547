# The agent loop: our own cost of one turn (the body with the whole conversation resent, and the
# answer read back) at the first turn and near the ceiling, with a 20 KB tool result per turn.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_agent ${CMAKE_CURRENT_LIST_DIR}/AgentLoopBench.cpp)
target_link_libraries(bench_agent PRIVATE parlune_bench_qt_main parlune_core benchmark::benchmark)

# The task supervisor: resident memory after 100 and 1,000 tasks run by the real agent against
# the fake proxy (one tool call each), and one save of a list of 1,000 records.
add_executable(bench_task_supervisor ${CMAKE_CURRENT_LIST_DIR}/TaskSupervisorBench.cpp)
target_link_libraries(bench_task_supervisor PRIVATE parlune_bench_qt_main parlune_test_support benchmark::benchmark)
