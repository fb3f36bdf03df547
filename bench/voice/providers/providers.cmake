# Streaming speech providers: converting one microphone buffer on the audio thread.
if(NOT TARGET benchmark::benchmark)
  find_package(benchmark REQUIRED)
endif()
add_executable(bench_providers ${CMAKE_CURRENT_LIST_DIR}/ProvidersBench.cpp)
target_link_libraries(bench_providers PRIVATE parlune_core benchmark::benchmark)
