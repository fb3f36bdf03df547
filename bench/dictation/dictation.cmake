# Dictation end to end on the test desktop: from the release of Control+Option to the text in
# another application's field, split into the speech engine's time and our own overhead.
# Run inside scripts/with-test-services.sh.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
if(NOT TARGET paste_target)
  add_executable(paste_target ${CMAKE_SOURCE_DIR}/tests/support/paste-target/PasteTarget.cpp)
  target_link_libraries(paste_target PRIVATE Qt6::Widgets)
endif()
set(_support ${CMAKE_SOURCE_DIR}/tests/support)
add_executable(bench_dictation ${CMAKE_CURRENT_LIST_DIR}/DictationBench.cpp
  ${_support}/DictationHarness.cpp ${_support}/DictationHarness.h ${_support}/FakeDesktop.h
  ${_support}/FakeProxy.cpp ${_support}/FakeProxy.h ${_support}/ProxyEnvironment.cpp ${_support}/ProxyEnvironment.h
  ${_support}/SpeechClip.cpp ${_support}/TestHome.cpp)
target_include_directories(bench_dictation PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_dictation PRIVATE PARLUNE_PASTE_TARGET_PATH="$<TARGET_FILE:paste_target>")
add_dependencies(bench_dictation paste_target)
target_link_libraries(bench_dictation PRIVATE parlune_app benchmark::benchmark Qt6::Test)
