/*
 * Cuts a byte stream into lines across chunk borders, carrying an unfinished line in m_partial and
 * a trailing CR in m_afterCR from one feed() to the next. Empty lines are dropped. Once a line
 * passes the limit, feed() ignores further input, though lines completed before it stay in the
 * caller's list.
 */
#include "app/cloud/SseLineParser.h"

QString SseLineParser::overflowMessage()
{
    return QStringLiteral("The reply sent a line longer than %1 MB; the rest was not read.").arg(maxLineLength / (1024 * 1024));
}

void SseLineParser::feed(QByteArrayView chunk, QList<QByteArray> &lines)
{
    if (m_overflowed)
        return;
    const char *data = chunk.data();
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    // Chunks "a\r" and "\nb\n" give "a" and "b": the CR ends the first line at once, and this LF
    // is skipped as its other half. An empty chunk leaves the flag set.
    if (m_afterCR && size > 0) {
        m_afterCR = false;
        if (data[0] == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        if (m_partial.size() + (i - start) > maxLineLength) {
            m_overflowed = true;
            m_partial.clear();
            return;
        }
        if (m_partial.isEmpty()) {
            if (i > start)
                lines.append(QByteArray(data + start, i - start));
        } else {
            m_partial.append(data + start, i - start);
            if (!m_partial.isEmpty())
                lines.append(m_partial);
            m_partial.clear();
        }
        if (c == '\r') {
            if (i + 1 < size) {
                if (data[i + 1] == '\n')
                    ++i;
            } else {
                m_afterCR = true;
            }
        }
        start = i + 1;
    }
    if (start < size) {
        if (m_partial.size() + (size - start) > maxLineLength) {
            m_overflowed = true;
            m_partial.clear();
            return;
        }
        m_partial.append(data + start, size - start);
    }
}

void SseLineParser::finish(QList<QByteArray> &lines)
{
    if (!m_partial.isEmpty())
        lines.append(m_partial);
    m_partial.clear();
    m_afterCR = false;
}

// The view points into `line` and must not outlive it; on false `payload` is left untouched.
bool SseLineParser::dataPayload(const QByteArray &line, QByteArrayView &payload)
{
    if (!line.startsWith("data: "))
        return false;
    payload = QByteArrayView(line).sliced(6);
    return true;
}
