#pragma once

#include "voice/whisper/WhisperDecodingOptions.h"
#include "voice/whisper/WhisperModel.h"

#include <QString>

#include <random>
#include <vector>

class WhisperTokenizer;

// Decodes one window of audio: prefill of the opening tokens, greedy or top-k sampling, the
// temperature fallback on repetitive or unlikely output, and the no-speech decision.
class WhisperDecoder
{
public:
    struct Attempt
    {
        std::vector<int> tokens; // sampled text tokens, without the end-of-text token
        QString text;
        double temperature = 0.0;
        double avgLogProb = 0.0;
        double firstTokenLogProb = 0.0;
        double compressionRatio = 0.0;
        double noSpeechProb = 0.0;
    };

    struct WindowResult
    {
        QString text; // empty when the window was judged to hold no speech
        int languageTokenId = -1;
        bool noSpeech = false;
        int fallbacks = 0; // attempts made beyond the first
        Attempt final; // the attempt whose text was kept
    };

    WhisperDecoder(const WhisperModel &model, const WhisperTokenizer &tokenizer);

    // encoderOutput: the window's encoder output. languageTokenId: -1 to detect it.
    WindowResult decodeWindow(const std::vector<float> &encoderOutput, const WhisperDecodingOptions &options,
                              int languageTokenId, std::mt19937 &rng) const;

    // The most likely language token for the window whose cross-attention the cache holds.
    int detectLanguage(WhisperModel::DecoderCache &cache) const;

    static double compressionRatio(const QString &text);

private:
    Attempt attempt(WhisperModel::DecoderCache &cache, const std::vector<int> &prefix, int sotIndex,
                    double temperature, const WhisperDecodingOptions &options, std::mt19937 &rng) const;

    const WhisperModel &m_model;
    const WhisperTokenizer &m_tokenizer;
    std::vector<bool> m_suppressed; // per vocabulary id
    int m_noSpeechTokenId = -1;
};
