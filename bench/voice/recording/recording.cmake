# Speech engine real-time factor and microphone start latency.
# Run the recorder part inside scripts/with-test-services.sh (it needs the audio desktop).
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_voice ${CMAKE_CURRENT_LIST_DIR}/VoiceBench.cpp)
target_link_libraries(bench_voice PRIVATE parlune_bench_qt_main parlune_app benchmark::benchmark)
