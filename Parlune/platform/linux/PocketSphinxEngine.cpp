/*
 * Transcribes an audio file by passing all of it to the decoder as one utterance. load() must have
 * succeeded first, and failures reach the caller as a thrown Error.
 */
#include "platform/linux/PocketSphinxEngine.h"

#include "platform/audio/WavAudio.h"

namespace {
constexpr int kModelRate = 16000;
} // namespace

void PocketSphinxEngine::load(const LoadOptions &)
{
    const QString failure = m_decoder.load();
    if (!failure.isEmpty())
        throw Error(failure.toStdString());
}

QList<SpeechEngine::Result> PocketSphinxEngine::transcribe(const QString &path, const DecodingOptions &options)
{
    if (!m_decoder.isLoaded())
        throw Error("model not loaded");
    if (options.task != DecodingOptions::Task::Transcribe)
        throw Error("translation is not supported");
    // Only the first two letters count: "en", "EN" and "en-US" pass, "de" does not. An unset or
    // empty language passes too.
    if (options.language && !options.language->isEmpty()
        && !options.language->startsWith(QStringLiteral("en"), Qt::CaseInsensitive))
        throw Error(QStringLiteral("no model for language \"%1\"").arg(*options.language).toStdString());
    QString reason;
    const auto audio = WavAudio::readFile(path, &reason);
    if (!audio)
        throw Error(reason.toStdString());
    // Nothing is resampled here, so audio at 44100 Hz is refused.
    if (audio->sampleRate != kModelRate)
        throw Error(QStringLiteral("expects %1 Hz audio, got %2 Hz").arg(kModelRate).arg(audio->sampleRate).toStdString());
    const std::vector<qint16> samples = audio->monoPcm16();
    if (!m_decoder.begin() || !m_decoder.feed(samples.data(), qsizetype(samples.size()), true))
        throw Error("decoding failed");
    m_decoder.end();
    const QString text = m_decoder.hypothesis();
    // end() and hypothesis() do not report a lost helper, but it clears the loaded state; without
    // this check it would pass for an empty transcript.
    if (!m_decoder.isLoaded())
        throw Error("decoding failed");
    return {Result{text}};
}
