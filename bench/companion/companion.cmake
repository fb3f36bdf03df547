# The companion's overlay on the two-monitor test desktop: process CPU at rest and while the
# pointer moves at 60 Hz, and frame times while following and flying.
# Run: scripts/with-test-services.sh bench/companion/run-overlay-bench.sh build
add_executable(bench_companion_overlay ${CMAKE_CURRENT_LIST_DIR}/OverlayBench.cpp)
target_link_libraries(bench_companion_overlay PRIVATE parlune_app)
