#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Splits an event stream into its lines as bytes arrive: chunks in, complete non-empty lines
// out. Line breaks are LF, CR or CR LF, also when a CR LF pair is split between two chunks.
// Lines stay bytes until they are complete, so a UTF-8 character split between chunks is whole.
class SseLineParser
{
public:
    // Appends the complete lines of `chunk` (without their line breaks) to `lines`.
    void feed(QByteArrayView chunk, QList<QByteArray> &lines);
    QList<QByteArray> feed(QByteArrayView chunk)
    {
        QList<QByteArray> lines;
        feed(chunk, lines);
        return lines;
    }
    // The end of the body: the last line when it had no line break.
    void finish(QList<QByteArray> &lines);

    // The payload of a "data: " line, or nothing for any other line.
    static bool dataPayload(const QByteArray &line, QByteArrayView &payload);

private:
    QByteArray m_partial;
    bool m_afterCR = false;
};
