#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

// Keeps the log small whatever arrives from outside. A line that repeats (a stream of gestures
// from a key binding left on repeat, each of them dropped) is written a few times in a window of
// ten seconds and then only counted; the count is written when the window ends, as the line
// followed by "… and 1,204 more in the last 10 s". Lines are bounded in bytes as well as in
// number: a line longer than a few kilobytes is cut, each source (a category) writes at most so
// many bytes in a window, and what goes past that is counted once for the source when the window
// ends. Beyond that, all lines together pass at a bounded rate of lines and of bytes: what goes
// past it is only counted ("85 lines were not written in the last 10 s").
//
// Only the decisions are here, without a clock or a writer, so that they can be tested alone;
// LogRate::install() puts them in front of Qt's message handler.
class LogRate
{
public:
    struct Limits {
        int repeatsPerWindow = 10;        // of one line, written before the rest are counted
        std::int64_t windowMs = 10000;
        int linesPerSecond = 100;         // of all lines together, once the burst is spent
        int burst = 2000;
        qint64 maxLineBytes = 8 * 1024;   // a longer line is cut to this
        qint64 sourceBytesPerWindow = 256 * 1024; // of one category in a window
        qint64 bytesPerSecond = 64 * 1024; // of all lines together, once the byte burst is spent
        qint64 byteBurst = 2 * 1024 * 1024;
    };

    explicit LogRate(Limits limits);
    LogRate() : LogRate(Limits{}) {}

    // A line as it is written: cut to maxLineBytes when longer.
    QString fit(const QString &text) const;
    // A line of the log at `nowMs` (fitted), keyed by where it comes from (its category) and its
    // text: whether to write it now. Summaries that fell due are added to `due`.
    bool admit(const QString &category, const QString &text, std::int64_t nowMs, QStringList *due);
    // The summaries of windows that have ended by `nowMs` (and of every window, with `all`).
    QStringList expire(std::int64_t nowMs, bool all = false);
    // When the next summary falls due; -1 when none is owed.
    std::int64_t nextDueMs() const;

    static QString summary(const QString &text, qint64 more, std::int64_t windowMs);
    // The bytes `text` takes in UTF-8.
    static qint64 utf8Size(const QString &text);
    // `text` cut to at most `maxBytes` of UTF-8 (not inside a character), saying how much is gone.
    static QString cut(const QString &text, qint64 maxBytes);

    // Puts the limits in front of the message handler in use (Qt's own printer unless one was
    // set), for the whole process; owed summaries are written by a timer of the main thread that
    // runs only while one is owed, and at exit.
    static void install();

private:
    struct Window {
        std::int64_t startMs = 0;
        int written = 0;
        qint64 counted = 0;
        QString category;
        QString text;
    };
    struct Source {
        std::int64_t startMs = 0;
        qint64 bytes = 0;        // written in this window
        qint64 droppedLines = 0; // past the source's bytes, in this window
        qint64 droppedBytes = 0;
    };

    QString sourceSummary(const QString &category, const Source &source) const;

    Limits m_limits;
    QHash<QString, Window> m_windows;
    QHash<QString, Source> m_sources;
    double m_tokens;
    double m_byteTokens;
    std::int64_t m_refilledAtMs = -1;
    std::int64_t m_nextSweepMs = INT64_MAX; // when the first window ends
    std::int64_t m_overflowStartMs = 0;
    qint64 m_overflow = 0;
};
