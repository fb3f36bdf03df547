# On-screen text: the OCR bridge on Tesseract for a dense screen and a 40-line window, sent as
# the pill sends them (1280×720, JPEG 0.65), with word accuracy against a whole-page run.
# Run: build/bench/bench_screen_ocr (no display needed)
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_screen_ocr ${CMAKE_CURRENT_LIST_DIR}/OCRBench.cpp)
# Tesseract and omp: the whole-page run uses an engine of its own, its parallel regions on one
# thread as the product's helper keeps them.
target_link_libraries(bench_screen_ocr PRIVATE parlune_platform_linux benchmark::benchmark PkgConfig::TESSERACT gomp)

# A screen turn's capture on X11 against Wayland's screen copy (headless sway).
# Run: scripts/with-test-services.sh env PARLUNE_PASTE_TARGET=build/tests/paste_target build/bench/bench_screen_capture
add_executable(bench_screen_capture ${CMAKE_CURRENT_LIST_DIR}/CaptureBench.cpp)
target_link_libraries(bench_screen_capture PRIVATE parlune_test_support benchmark::benchmark)
