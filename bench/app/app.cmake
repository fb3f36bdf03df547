# The running app's memory after launch, after a 30-message chat and after an interview: the real
# binary driven as a user on a desktop of its own (bench/app/run-memory-bench.sh build).
add_executable(bench_app_memory ${CMAKE_CURRENT_LIST_DIR}/AppMemoryBench.cpp)
target_link_libraries(bench_app_memory PRIVATE parlune_test_support)
add_dependencies(bench_app_memory parlune journey_snap)

# The pill's key to the pill on the screen, on sway (its binding event) and on X11 in one run, and
# what a command a binding runs costs to start (bench/app/run-key-to-pill-bench.sh build).
add_executable(bench_app_key_to_pill ${CMAKE_CURRENT_LIST_DIR}/KeyToPillBench.cpp)
target_link_libraries(bench_app_key_to_pill PRIVATE parlune_test_support PkgConfig::X11LIBS)
add_dependencies(bench_app_key_to_pill parlune paste_target)

# What a hidden app keeps after whole sessions (chat, dictation, dashboard, interview, sign-out and
# sign-in), round after round (bench/app/run-session-memory-bench.sh build).
add_executable(bench_app_session_memory ${CMAKE_CURRENT_LIST_DIR}/SessionMemoryBench.cpp)
target_link_libraries(bench_app_session_memory PRIVATE parlune_test_support)
add_dependencies(bench_app_session_memory parlune journey_snap paste_target)

# Ten gestures a second for five minutes, run after run, with Qt Quick's default renderer
# (bench/app/run-gesture-flood-bench.sh build).
add_executable(bench_app_gesture_flood ${CMAKE_CURRENT_LIST_DIR}/GestureFloodBench.cpp)
target_link_libraries(bench_app_gesture_flood PRIVATE parlune_test_support)
add_dependencies(bench_app_gesture_flood parlune paste_target)
