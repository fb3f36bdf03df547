#pragma once

#include "platform/SpeechEngine.h"
#include "platform/linux/PocketSphinxDecoder.h"

// The on-device engine on this desktop: PocketSphinx with the US-English model.
//
// Of the decoding options it honours `task` (transcribe only) and `language` (English or
// none). PocketSphinx has no equivalent of the rest, which are ignored: temperature and its
// fallbacks, sample length, top-k, prefill prompt and cache, special-token and timestamp
// switches, initial timestamp, window seek, clip timestamps, window clip time, prefix and
// suppressed tokens, suppress blank, the compression-ratio, log-probability, first-token and
// no-speech thresholds, worker count and chunking. The load's download options do not apply
// either: the model comes from the system package.
class PocketSphinxEngine : public SpeechEngine
{
public:
    QString name() const override { return QStringLiteral("PocketSphinx"); }
    void load(const LoadOptions &options) override;
    QList<Result> transcribe(const QString &path, const DecodingOptions &options) override;

private:
    PocketSphinxDecoder m_decoder;
};
