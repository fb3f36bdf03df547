#include "pill/MemoryFile.h"

#include "platform/Log.h"

#include <QFile>
#include <QStringDecoder>

namespace {
PARLUNE_LOGGING_CATEGORY(lcMemoryFile, "MemoryFile")

// The tail from its first line start; a tail without a line break starts at its first whole
// character instead.
QByteArray fromLineStart(const QByteArray &bytesBeforeAndTail)
{
    const qsizetype lineBreak = bytesBeforeAndTail.indexOf('\n');
    if (lineBreak >= 0)
        return bytesBeforeAndTail.mid(lineBreak + 1);
    qsizetype start = 1;
    while (start < bytesBeforeAndTail.size() && (quint8(bytesBeforeAndTail[start]) & 0xC0) == 0x80)
        ++start;
    return bytesBeforeAndTail.mid(start);
}
} // namespace

MemoryFile::MemoryFile(QString path)
    : m_path(std::move(path))
{
}

MemoryFile::Contents MemoryFile::read()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    QByteArray bytes;
    const bool cut = size > maxPromptBytes;
    if (cut) {
        // One byte more than the limit, so a tail that already starts a line keeps that line.
        if (!file.seek(size - maxPromptBytes - 1))
            return {};
        bytes = fromLineStart(file.read(maxPromptBytes + 1));
    } else {
        bytes = file.readAll();
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};

    if (cut && !m_loggedCut) {
        Log::line(lcMemoryFile(), QStringLiteral("Brenvoll MemoryFile: memory.md holds %1 bytes; prompts carry its "
                                                 "last %2 from a line start")
                                      .arg(size)
                                      .arg(bytes.size()));
    }
    m_loggedCut = cut;
    return {size, std::move(text), cut};
}

QString MemoryFile::memoryBlock(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("\n## Durable memory (memory.md)\n") + text;
}
