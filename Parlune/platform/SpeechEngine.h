#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A whole-clip speech-to-text engine that runs on this machine. Its calls block and are made
// one at a time from the owner's serial queue, never from the main thread.
class SpeechEngine
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
        QString text() const { return QString::fromUtf8(what()); }
    };

    struct LoadOptions {
        QString modelName;
        QString modelRepository;  // empty: the engine's default
        QString downloadLocation; // empty: the engine's default
        bool downloadWhenMissing = true;
        bool load = true;
        bool prewarm = true;
        bool verbose = false;
        bool engineLogging = false;
        bool backgroundDownloadSession = false;
    };

    // Decoding options in the form a Whisper decoder takes them.
    struct DecodingOptions {
        enum class Task { Transcribe, Translate };
        enum class ChunkingStrategy { None, VoiceActivity };
        Task task = Task::Transcribe;
        std::optional<QString> language;
        std::optional<bool> detectLanguage;
        double temperature = 0.0;
        double temperatureIncrementOnFallback = 0.2;
        int temperatureFallbackCount = 3;
        int sampleLength = 224;
        int topK = 5;
        bool usePrefillPrompt = true;
        bool usePrefillCache = true;
        bool skipSpecialTokens = true;
        bool withoutTimestamps = true;
        bool wordTimestamps = false;
        std::optional<double> maxInitialTimestamp;
        std::optional<int> maxWindowSeek;
        QList<double> clipTimestamps;
        double windowClipTime = 1.0;
        QList<int> prefixTokens;
        bool suppressBlank = false;
        std::optional<QList<int>> suppressTokens;
        double compressionRatioThreshold = 2.4;
        double logProbThreshold = -1.0;
        double firstTokenLogProbThreshold = -1.5;
        double noSpeechThreshold = 0.6;
        std::optional<int> concurrentWorkerCount;
        ChunkingStrategy chunkingStrategy = ChunkingStrategy::None;
    };

    struct Result {
        QString text;
    };

    using Factory = std::function<std::unique_ptr<SpeechEngine>()>;

    virtual ~SpeechEngine() = default;

    // Names the engine in messages, e.g. "PocketSphinx".
    virtual QString name() const = 0;
    // Loads (and prewarms) the model. Throws Error.
    virtual void load(const LoadOptions &options) = 0;
    // Transcribes a WAV file. Throws Error.
    virtual QList<Result> transcribe(const QString &path, const DecodingOptions &options) = 0;

    // The engine the application uses; the launch installs the Linux one.
    static void setDefaultFactory(Factory factory);
    static Factory defaultFactory();
};
