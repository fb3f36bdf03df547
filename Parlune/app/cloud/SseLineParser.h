#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Splits an event stream into its lines as bytes arrive: chunks in, complete non-empty lines
// out. Line breaks are LF, CR or CR LF, also when a CR LF pair is split between two chunks.
// Lines stay bytes until they are complete, so a UTF-8 character split between chunks is whole.
// A line longer than maxLineLength is never buffered: the parser stops and reports it, so a
// body that never breaks its line cannot fill the memory.
class SseLineParser
{
public:
    // Far above any event a model sends (a piece of text in a few hundred bytes of JSON).
    static constexpr qsizetype maxLineLength = 1024 * 1024;
    // What the reader ends the stream with when a line is too long.
    static QString overflowMessage();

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
    // A line was longer than maxLineLength: nothing more is read.
    bool overflowed() const { return m_overflowed; }

    // The payload of a "data: " line, or nothing for any other line.
    static bool dataPayload(const QByteArray &line, QByteArrayView &payload);

private:
    QByteArray m_partial;
    bool m_afterCR = false;
    bool m_overflowed = false;
};
