#pragma once

#include "platform/SpeechEngine.h"

#include <memory>

class WhisperEngine;

// The Whisper engine behind the on-device transcriber: the checkpoint is downloaded from the
// model hub when missing, then loaded and prewarmed. Calls block; LocalWhisperClient makes them
// one at a time on its own queue.
class WhisperSpeechEngine : public SpeechEngine
{
public:
    WhisperSpeechEngine();
    ~WhisperSpeechEngine() override;

    QString name() const override { return QStringLiteral("Whisper"); }
    void load(const LoadOptions &options) override;
    QList<Result> transcribe(const QString &path, const DecodingOptions &options) override;

private:
    std::shared_ptr<const WhisperEngine> m_engine;
};
