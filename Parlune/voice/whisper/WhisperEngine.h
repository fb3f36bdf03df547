#pragma once

#include "voice/whisper/LogMelFilterbank.h"
#include "voice/whisper/WhisperDecoder.h"
#include "voice/whisper/WhisperDecodingOptions.h"
#include "voice/whisper/WhisperModel.h"
#include "voice/whisper/WhisperModelConfig.h"
#include "voice/whisper/WhisperTokenizer.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

// On-device Whisper speech recognition over a checkpoint folder in the Hugging Face layout
// (config.json, generation_config.json, preprocessor_config.json, tokenizer.json,
// model.safetensors). Loading and transcribing are blocking and CPU-bound: run them off the
// main thread. Once constructed the engine is immutable, so transcriptions may run concurrently.
class WhisperEngine
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Transcription
    {
        QString text; // the windows' texts, trimmed and joined with single spaces
        std::vector<WhisperDecoder::WindowResult> windows;
    };

    // The checkpoint downloaded when nothing else is asked for.
    static constexpr const char *defaultRepository = "openai/whisper-large-v3-turbo";

    // Loads the checkpoint; throws Error with a readable reason when a file is missing or wrong.
    explicit WhisperEngine(const QString &folder);

    // pcm: mono samples in [-1, 1] at the checkpoint's sampling rate (16 kHz for Whisper).
    Transcription transcribe(const std::vector<float> &pcm, const WhisperDecodingOptions &options) const;
    // Reads a PCM WAV file (16-bit or 32-bit float, any channel count) and transcribes it.
    Transcription transcribeFile(const QString &wavPath, const WhisperDecodingOptions &options) const;

    // A cheap dry run so that the first transcription does not pay for starting the BLAS
    // threads and faulting in pages.
    void prewarm() const;

    // The log-mel features of one window, as the encoder sees them.
    std::vector<float> features(const float *samples, size_t count) const;

    // Mono samples of a WAV file; throws Error when it is not PCM at the expected rate.
    static std::vector<float> readWav(const QString &path, int expectedRate);

    // The model's configuration, the one copy the decoder and the front end read as well.
    const WhisperModelConfig &config() const { return m_model->config(); }
    const WhisperTokenizer &tokenizer() const { return m_tokenizer; }
    const WhisperModel &model() const { return *m_model; }

private:
    WhisperTokenizer m_tokenizer;
    std::unique_ptr<WhisperModel> m_model;
    std::unique_ptr<LogMelFilterbank> m_frontEnd;
    std::unique_ptr<WhisperDecoder> m_decoder;
};
