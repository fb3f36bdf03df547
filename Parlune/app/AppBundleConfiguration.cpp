/*
 * Resolves named settings and secrets by trying sources in turn until one yields text that is not
 * blank. A setting goes from the compiled map to Info.json, except that the API key name is
 * diverted to the secret lookup. Each source reports a missing, unreadable or undecodable value as
 * nullopt, which lets the next one be tried. The overloads that take their sources as arguments
 * hold the parsing, and the one-argument forms supply the real sources.
 */
#include "app/AppBundleConfiguration.h"

#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/SecretStore.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <sys/stat.h>

PARLUNE_LOGGING_CATEGORY(lcAppBundleConfiguration, "AppBundleConfiguration")

namespace AppBundleConfiguration {

namespace {
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return isSpaceOrTab(c);
    }
}

// Narrows [begin, end) from both sides. Text made up wholly of matches ends with begin == end and
// gives an empty string.
template<typename Pred>
QString trimmed(const QString &text, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && pred(text.at(begin)))
        ++begin;
    while (end > begin && pred(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Turns blank into absent, so a source holding only spaces does not stop the search.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString text = trimWhitespaceAndNewlines(*value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to QString, so hasError() means something only after this
    // line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QMap<QString, QString> compiledSettings()
{
    return {
        {QStringLiteral("VoiceTranscriptionProvider"), QString::fromUtf8(BuildConfig::voiceTranscriptionProvider)},
        {QStringLiteral("OpenAITranscriptionModel"), QString::fromUtf8(BuildConfig::openAITranscriptionModel)},
    };
}
} // namespace

QString trimSpacesAndTabs(const QString &text)
{
    return trimmed(text, isSpaceOrTab);
}

QString trimWhitespaceAndNewlines(const QString &text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

std::optional<QString> stringValue(const QString &key, const QMap<QString, QString> &compiled, const QString &resourcesDir)
{
    if (auto value = nonEmptyTrimmed(compiled.contains(key) ? std::optional(compiled.value(key)) : std::nullopt))
        return value;
    if (resourcesDir.isEmpty())
        return std::nullopt;
    QFile file(QDir(resourcesDir).filePath(QStringLiteral("Info.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Malformed JSON or a top-level array gives an empty object here, so the key simply counts as
    // absent.
    const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(key);
    if (!value.isString()) // numbers and booleans count as absent
        return std::nullopt;
    return nonEmptyTrimmed(value.toString());
}

std::optional<QString> stringValue(const QString &key)
{
    // A key must not live in the binary; it is one of the user's secrets instead.
    if (key == QLatin1String("OpenAIAPIKey"))
        return secret(key);
    return stringValue(key, compiledSettings(), QString::fromUtf8(BuildConfig::resourcesDir));
}

std::optional<QString> keychainValue(const QString &name)
{
    const std::optional<QByteArray> data = SecretStore::shared().lookup(name);
    if (!data)
        return std::nullopt;
    return decodeUtf8(*data);
}

std::optional<QString> secretsFileValue(const QByteArray &fileContents, const QString &name)
{
    // One invalid byte anywhere rejects the whole file, not just its line.
    const std::optional<QString> text = decodeUtf8(fileContents);
    if (!text)
        return std::nullopt;
    const QStringList lines = text->split(u'\n', Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        // The CR of a CRLF line survives this trim and stays on the value; secret() removes it
        // later.
        const QString line = trimSpacesAndTabs(raw);
        if (line.startsWith(u'#') || line.isEmpty())
            continue;
        // Splits at the first '=' only: "A = b=c" gives the name "A" and the value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // The first matching line wins even when its value is empty; later duplicates are not
        // reached.
        if (trimSpacesAndTabs(line.left(eq)) == name)
            return trimSpacesAndTabs(line.mid(eq + 1));
    }
    return std::nullopt;
}

std::optional<QString> secretsFileValue(const QString &name)
{
    QFile file(QDir::homePath() + QStringLiteral("/.config/parlune/secrets.env"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Keys that other users could have read are not used: they may be known to others already.
    struct stat info = {};
    // Checks the opened handle, not the path, so the mode belongs to the file that is read. Mode
    // 0640 is refused, 0600 passes, and a failed fstat refuses too.
    if (::fstat(file.handle(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        Log::warning(lcAppBundleConfiguration(),
                     QStringLiteral("Brenvoll AppBundleConfiguration: ignoring ") + file.fileName()
                         + QStringLiteral(": group or others can read it (chmod 600 it to use it)"));
        return std::nullopt;
    }
    return secretsFileValue(file.readAll(), name);
}

std::optional<QString> secret(const QString &name)
{
    // The secrets file is opened only when the two earlier sources give nothing, so its permission
    // warning appears only then.
    if (auto value = nonEmptyTrimmed(keychainValue(name)))
        return value;
    if (auto value = nonEmptyTrimmed(ProcessRunner::secretVariable(name)))
        return value;
    return nonEmptyTrimmed(secretsFileValue(name));
}

} // namespace AppBundleConfiguration
