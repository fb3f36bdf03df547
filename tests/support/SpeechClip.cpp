/*
 * Makes speech clips by running two command-line tools one after the other, builds WAV data
 * directly from samples, and counts expected words in recognised text. The clip path goes through
 * a file on disk even when the caller wants bytes, while `wav` needs neither a tool nor a folder.
 */
#include "support/SpeechClip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

namespace SpeechClip {

namespace {
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    // The wait returns false both when the program could not start and when 60 seconds pass, so a
    // missing tool is reported as a failure like any other. The exit code is looked at last
    // because it means something only after a normal exit.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}
} // namespace

bool make(const QString &text, const QString &path, int wordsPerMinute, QString *error)
{
    const QString raw = path + QStringLiteral(".espeak.wav");
    // The && keeps sox from running on a file espeak-ng failed to write, and leaves the first
    // tool's message in `error`.
    const bool ok = run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QString::number(wordsPerMinute), QStringLiteral("-w"), raw, text}, error)
        && run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                       QStringLiteral("-b"), QStringLiteral("16"), path},
               error);
    QFile::remove(raw);
    return ok;
}

QByteArray bytes(const QString &text, const QString &dir, int wordsPerMinute)
{
    const QString path = QDir(dir).filePath(QStringLiteral("clip.wav"));
    if (!make(text, path, wordsPerMinute))
        return {};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    file.close();
    QFile::remove(path);
    return data;
}

QByteArray wav(const QList<qint16> &samples, int sampleRate)
{
    QByteArray out(44, '\0');
    // Two bytes per sample: three samples give 6 data bytes, a RIFF size of 42 and 50 bytes in
    // all.
    const quint32 dataBytes = quint32(samples.size() * 2);
    char *h = out.data();
    memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(1, h + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), h + 24);
    qToLittleEndian<quint32>(quint32(sampleRate) * 2, h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, h + 40);
    for (qint16 s : samples) {
        char b[2];
        qToLittleEndian<qint16>(s, b);
        out.append(b, 2);
    }
    return out;
}

int wordsHeard(const QString &text, const QStringList &keyWords)
{
    // Apostrophes stay inside words and digits separate them: "Don't stop 2" becomes "don't" and
    // "stop", so the key word "don" is not found.
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString &word : keyWords)
        found += words.contains(word) ? 1 : 0;
    return found;
}

} // namespace SpeechClip
