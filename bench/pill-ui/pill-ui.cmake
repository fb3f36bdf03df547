# The pill's hot key: from the key press (xdotool) to the panel's first frame. Runs on a desktop
# (scripts/with-test-services.sh build/bench/bench_pill_ui).
add_executable(bench_pill_ui ${CMAKE_CURRENT_LIST_DIR}/PillHotkeyBench.cpp)
target_link_libraries(bench_pill_ui PRIVATE parlune_app)
# The tests' event-loop helpers.
target_include_directories(bench_pill_ui PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The chat list on the software renderer: frame times while a reply streams and while bubbles
# arrive (scripts/with-test-services.sh build/bench/bench_pill_ui_chat).
add_executable(bench_pill_ui_chat ${CMAKE_CURRENT_LIST_DIR}/ChatListBench.cpp)
target_link_libraries(bench_pill_ui_chat PRIVATE parlune_app)
target_include_directories(bench_pill_ui_chat PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The pill's idle processor time, hidden and shown (scripts/with-test-services.sh build/bench/bench_pill_idle).
add_executable(bench_pill_idle ${CMAKE_CURRENT_LIST_DIR}/PillIdleBench.cpp)
target_link_libraries(bench_pill_idle PRIVATE parlune_app)
target_include_directories(bench_pill_idle PRIVATE ${CMAKE_SOURCE_DIR}/tests)
