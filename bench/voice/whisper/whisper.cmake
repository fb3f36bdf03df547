# On-device Whisper: encoder and decoder cost with random weights of real model shapes.
add_executable(whisper_bench ${CMAKE_CURRENT_LIST_DIR}/WhisperBench.cpp)
target_link_libraries(whisper_bench PRIVATE parlune_core benchmark::benchmark)
