#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Speech made on the spot with espeak-ng, converted by sox to 16 kHz mono 16-bit WAV.
namespace SpeechClip {
// Writes the clip to `path`; returns false (with the tools' output in `error`) when it fails.
bool make(const QString &text, const QString &path, int wordsPerMinute = 120, QString *error = nullptr);
QByteArray bytes(const QString &text, const QString &dir, int wordsPerMinute = 120);
// A 16 kHz mono 16-bit WAV around the given samples.
QByteArray wav(const QList<qint16> &samples, int sampleRate = 16000);
// How many of `keyWords` (lower case) a recogniser's text holds as whole words. The small
// recogniser misses a word now and then, so tests ask for most of them, not all.
int wordsHeard(const QString &text, const QStringList &keyWords);
} // namespace SpeechClip
