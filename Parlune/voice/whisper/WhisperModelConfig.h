#pragma once

#include <QString>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Everything the engine needs to know about a Whisper checkpoint in the Hugging Face layout,
// read from config.json, generation_config.json and preprocessor_config.json. Nothing here is a
// built-in constant, so any Whisper checkpoint in this layout loads.
class WhisperModelConfig
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // Network shape (config.json).
    int dModel = 0;
    int encoderLayers = 0;
    int encoderHeads = 0;
    int encoderFfnDim = 0;
    int decoderLayers = 0;
    int decoderHeads = 0;
    int decoderFfnDim = 0;
    int numMelBins = 0;
    int maxSourcePositions = 0;
    int maxTargetPositions = 0;
    int vocabSize = 0;
    bool scaleEmbedding = false;

    // Special tokens and suppression (generation_config.json, falling back to config.json).
    int decoderStartTokenId = -1; // <|startoftranscript|>
    int eosTokenId = -1;
    int noTimestampsTokenId = -1;
    int prevSotTokenId = -1; // <|startofprev|>, -1 when the checkpoint has none
    bool isMultilingual = false;
    std::map<std::string, int> langToId; // "<|en|>" -> id
    std::map<std::string, int> taskToId; // "transcribe" -> id
    std::vector<int> suppressTokens;
    std::vector<int> beginSuppressTokens;

    // Audio front end (preprocessor_config.json).
    int samplingRate = 0;
    int nFft = 0;
    int hopLength = 0;
    int chunkLength = 0; // seconds per window
    int nSamples = 0; // samples per window
    int nbMaxFrames = 0; // mel frames per window
    // [nFft/2+1][numMelBins] when the file carries the filter bank; empty otherwise.
    std::vector<std::vector<float>> melFilters;

    // Reads the three files from a checkpoint folder; throws Error naming the file and key.
    static WhisperModelConfig load(const QString &folder);

    int headDim(bool encoder) const { return dModel / (encoder ? encoderHeads : decoderHeads); }
    std::optional<int> languageTokenId(const QString &language) const;
};
