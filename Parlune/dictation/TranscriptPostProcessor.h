#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Removes spoken self-corrections ("I want pizza, scratch that, I want pasta.") from a final
// transcript, one sentence at a time, and feeds the personal vocabulary. Static members only.
class TranscriptPostProcessor
{
public:
    TranscriptPostProcessor() = delete;

    // The cleaned, trimmed text (possibly empty); queues the vocabulary update on the event loop.
    static QString process(const QString &text);
    // The text with corrections removed; a text in which no marker counts comes back only trimmed.
    static QString stripSelfCorrections(const QString &text);

    static const QStringList &markers();

private:
    static QStringList splitIntoSentences(const QString &text);
    // Whether a correction marker stands as a whole word at `at` of `text`.
    static bool startsWithMarker(const QString &text, qsizetype at);
    // Nothing when no marker counts in the sentence.
    static std::optional<QString> stripWithinSentence(const QString &sentence);
};
