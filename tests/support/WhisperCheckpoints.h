#pragma once

#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>

// Tiny Whisper checkpoints in the real layout and their numpy reference, written once per test
// process by tests/voice/whisper/whisper_checkpoint.py (Debian's python3 with numpy).
namespace WhisperCheckpoints {
// The folder holding random/, forced/, flat/, nospeech/, confident/, eotfirst/, reference.safetensors, clip.wav and
// expected.json. Throws std::runtime_error when the generator fails.
QString folder();
QString checkpoint(const QString &name);
const nlohmann::json &expected();

// The three JSON files of a checkpoint, to be edited by a case.
struct Configs
{
    nlohmann::json config, generation, preprocessor;
};

// A private copy of one of the checkpoints above with its JSON files edited.
struct CraftedCheckpoint
{
    explicit CraftedCheckpoint(const std::function<void(Configs &)> &edit, const QString &source = QStringLiteral("random"));
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
};
} // namespace WhisperCheckpoints
