# The pill's turn: submit to the request at a local proxy (text and screen turns), and a reply
# piece from the socket to the bubble. The screen turn needs a desktop:
# scripts/with-test-services.sh build/bench/bench_pill_turn
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
# The tests' local proxy, private home and window of text.
if(TARGET parlune_test_support)
  add_executable(bench_pill_turn ${CMAKE_CURRENT_LIST_DIR}/PillTurnBench.cpp)
  target_link_libraries(bench_pill_turn PRIVATE parlune_test_support benchmark::benchmark)
endif()
