#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// How one transcription is decoded. The defaults are the values every transcription uses.
struct WhisperDecodingOptions
{
    enum class Task { Transcribe, Translate };

    Task task = Task::Transcribe;
    // A language code such as "en"; empty means detect it from the audio.
    QString language;
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 3;
    // At most this many tokens are sampled per 30-second window.
    int sampleLength = 224;
    int topK = 5;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.6;
    // A final window shorter than this many seconds is not decoded.
    double windowClipTime = 1.0;
    // Text given to the decoder as the previous context (after <|startofprev|>), e.g. vocabulary.
    QString prompt;
    // Seed of the sampler used above temperature 0; unset draws a fresh one.
    std::optional<uint32_t> seed;
};
