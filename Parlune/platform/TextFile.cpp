#include "platform/TextFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QStringDecoder>

namespace TextFile {

std::optional<QString> readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return decodeUtf8(bytes);
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool writeUtf8(const QString &path, const QString &text, QString *error)
{
    return AtomicFile::replace(path, text.toUtf8(), error);
}

} // namespace TextFile
