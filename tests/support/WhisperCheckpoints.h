#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Tiny Whisper checkpoints in the real layout and their numpy reference, written once per test
// process by tests/voice/whisper/whisper_checkpoint.py (Debian's python3 with numpy).
namespace WhisperCheckpoints {
// The folder holding random/, forced/, flat/, nospeech/, confident/, reference.safetensors, clip.wav and
// expected.json. Throws std::runtime_error when the generator fails.
QString folder();
QString checkpoint(const QString &name);
const nlohmann::json &expected();
} // namespace WhisperCheckpoints
