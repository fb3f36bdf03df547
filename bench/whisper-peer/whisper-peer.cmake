# Our side of the side-by-side comparison with whisper.cpp (bench/whisper-peer/run.py).
add_executable(whisper_peer_run ${CMAKE_CURRENT_LIST_DIR}/WhisperPeerRun.cpp)
target_link_libraries(whisper_peer_run PRIVATE parlune_core)
