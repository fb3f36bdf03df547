#include "platform/LogRate.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
// Distinct lines followed at once; past that, a new line is held only to the common rate.
constexpr qsizetype kMostFollowed = 4096;
const QString kOverflowCategory = QStringLiteral("com.tovrine.brenvoll.LogRate");
} // namespace

LogRate::LogRate(Limits limits)
    : m_limits(limits)
    , m_tokens(limits.burst)
    , m_byteTokens(double(limits.byteBurst))
{
}

QString LogRate::summary(const QString &text, qint64 more, std::int64_t windowMs)
{
    return QStringLiteral("%1 … and %2 more in the last %3 s")
        .arg(text, QLocale(QLocale::English, QLocale::UnitedStates).toString(more))
        .arg((windowMs + 999) / 1000);
}

namespace {
// The UTF-8 bytes of one UTF-16 unit: a surrogate pair is four, two for each half.
int utf8Bytes(QChar c)
{
    const char16_t unit = c.unicode();
    return unit < 0x80 ? 1 : unit < 0x800 || c.isSurrogate() ? 2 : 3;
}

QString cutNote(qint64 bytes)
{
    return QStringLiteral(" … (%1 more bytes not written)").arg(bytes);
}
} // namespace

qint64 LogRate::utf8Size(const QString &text)
{
    qint64 bytes = 0;
    for (const QChar c : text)
        bytes += utf8Bytes(c);
    return bytes;
}

QString LogRate::cut(const QString &text, qint64 maxBytes)
{
    const qint64 total = utf8Size(text);
    if (total <= maxBytes)
        return text;
    // The note is counted in, so the line never passes maxBytes (the number in it is at most the total).
    const qint64 room = maxBytes - utf8Size(cutNote(total));
    qint64 kept = 0;
    qsizetype at = 0;
    while (at < text.size() && kept + utf8Bytes(text.at(at)) <= room)
        kept += utf8Bytes(text.at(at++));
    // Never half of a surrogate pair.
    if (at > 0 && text.at(at - 1).isHighSurrogate()) {
        --at;
        kept -= 2;
    }
    return text.left(at) + cutNote(total - kept);
}

QString LogRate::fit(const QString &text) const
{
    // Three bytes at most to a unit: most lines need no counting.
    return text.size() * 3 <= m_limits.maxLineBytes ? text : cut(text, m_limits.maxLineBytes);
}

bool LogRate::admit(const QString &category, const QString &text, std::int64_t nowMs, QStringList *due)
{
    const QStringList ended = expire(nowMs);
    if (due)
        *due += ended;
    const QString key = category + QChar(0) + text;
    auto window = m_windows.find(key);
    if (window == m_windows.end() && m_windows.size() < kMostFollowed) {
        window = m_windows.insert(key, Window{nowMs, 0, 0, category, text});
        m_nextSweepMs = std::min(m_nextSweepMs, nowMs + m_limits.windowMs);
    }
    if (window != m_windows.end() && window->written >= m_limits.repeatsPerWindow) {
        ++window->counted;
        return false;
    }
    // What the printer writes: "category: text" and the line break.
    const qint64 bytes = utf8Size(category) + 2 + utf8Size(text) + 1;
    auto source = m_sources.find(category);
    if (source == m_sources.end()) {
        source = m_sources.insert(category, Source{nowMs, 0, 0, 0});
        m_nextSweepMs = std::min(m_nextSweepMs, nowMs + m_limits.windowMs);
    }
    if (source->bytes + bytes > m_limits.sourceBytesPerWindow) {
        ++source->droppedLines;
        source->droppedBytes += bytes;
        return false;
    }
    if (m_refilledAtMs >= 0) {
        const double elapsed = double(nowMs - m_refilledAtMs) / 1000.0;
        m_tokens = std::min<double>(m_limits.burst, m_tokens + elapsed * m_limits.linesPerSecond);
        m_byteTokens = std::min<double>(double(m_limits.byteBurst), m_byteTokens + elapsed * double(m_limits.bytesPerSecond));
    }
    m_refilledAtMs = nowMs;
    if (m_tokens < 1 || m_byteTokens < double(bytes)) {
        if (m_overflow++ == 0)
            m_overflowStartMs = nowMs;
        return false;
    }
    m_tokens -= 1;
    m_byteTokens -= double(bytes);
    source->bytes += bytes;
    if (window != m_windows.end())
        ++window->written;
    return true;
}

QString LogRate::sourceSummary(const QString &category, const Source &source) const
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Brenvoll LogRate: %1 lines (%2 bytes) of %3 were not written in the last %4 s, past the %5 bytes "
                          "one source may write")
        .arg(english.toString(source.droppedLines), english.toString(source.droppedBytes), category)
        .arg((m_limits.windowMs + 999) / 1000)
        .arg(english.toString(m_limits.sourceBytesPerWindow));
}

QStringList LogRate::expire(std::int64_t nowMs, bool all)
{
    QStringList due;
    if (all || nowMs >= m_nextSweepMs) {
        m_nextSweepMs = std::numeric_limits<std::int64_t>::max();
        for (auto window = m_windows.begin(); window != m_windows.end();) {
            if (!all && nowMs - window->startMs < m_limits.windowMs) {
                m_nextSweepMs = std::min(m_nextSweepMs, window->startMs + m_limits.windowMs);
                ++window;
                continue;
            }
            if (window->counted > 0)
                due << window->category + QChar(0) + summary(window->text, window->counted, m_limits.windowMs);
            window = m_windows.erase(window);
        }
        for (auto source = m_sources.begin(); source != m_sources.end();) {
            if (!all && nowMs - source->startMs < m_limits.windowMs) {
                m_nextSweepMs = std::min(m_nextSweepMs, source->startMs + m_limits.windowMs);
                ++source;
                continue;
            }
            if (source->droppedLines > 0)
                due << kOverflowCategory + QChar(0) + sourceSummary(source.key(), *source);
            source = m_sources.erase(source);
        }
    }
    if (m_overflow > 0 && (all || nowMs - m_overflowStartMs >= m_limits.windowMs)) {
        due << kOverflowCategory + QChar(0)
                + QStringLiteral("Brenvoll LogRate: %1 lines were not written in the last %2 s, past the log's rate")
                      .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(m_overflow))
                      .arg((m_limits.windowMs + 999) / 1000);
        m_overflow = 0;
    }
    return due;
}

std::int64_t LogRate::nextDueMs() const
{
    std::int64_t next = -1;
    const auto consider = [&next](std::int64_t at) { next = next < 0 ? at : std::min(next, at); };
    for (const Window &window : m_windows) {
        if (window.counted > 0)
            consider(window.startMs + m_limits.windowMs);
    }
    for (const Source &source : m_sources) {
        if (source.droppedLines > 0)
            consider(source.startMs + m_limits.windowMs);
    }
    if (m_overflow > 0)
        consider(m_overflowStartMs + m_limits.windowMs);
    return next;
}

namespace {
QtMessageHandler previousHandler = nullptr;
QMutex rateLock;
LogRate *rate = nullptr;
QElapsedTimer *sinceStart = nullptr;
QTimer *summaryTimer = nullptr;
QAtomicInt summaryOwed = 0;

// Summaries come as "category NUL text"; they are written as the category's information.
void writeSummaries(const QStringList &due)
{
    for (const QString &entry : due) {
        const qsizetype split = entry.indexOf(QChar(0));
        const QByteArray category = entry.left(split).toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        previousHandler(QtInfoMsg, context, entry.mid(split + 1));
    }
}

void writeDueSummaries(bool all)
{
    QStringList due;
    std::int64_t next = -1;
    std::int64_t now = 0;
    {
        QMutexLocker locker(&rateLock);
        now = sinceStart->elapsed();
        due = rate->expire(now, all);
        next = rate->nextDueMs();
        summaryOwed.storeRelaxed(next >= 0 ? 1 : 0);
    }
    writeSummaries(due);
    if (next >= 0 && summaryTimer)
        summaryTimer->start(int(std::max<std::int64_t>(next - now, 0)));
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QStringList due;
    bool admitted = true;
    const QString text = rate->fit(message);
    {
        QMutexLocker locker(&rateLock);
        admitted = rate->admit(QString::fromUtf8(context.category ? context.category : "default"), text,
                               sinceStart->elapsed(), &due);
    }
    writeSummaries(due);
    if (admitted) {
        previousHandler(type, context, text);
        return;
    }
    // The timer that writes the count is started once for all the lines it counts.
    if (summaryTimer && summaryOwed.testAndSetRelaxed(0, 1))
        QMetaObject::invokeMethod(summaryTimer, [] { writeDueSummaries(false); }, Qt::QueuedConnection);
}
} // namespace

void LogRate::install()
{
    if (rate)
        return;
    rate = new LogRate;
    sinceStart = new QElapsedTimer;
    sinceStart->start();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        summaryTimer = new QTimer(app);
        summaryTimer->setSingleShot(true);
        QObject::connect(summaryTimer, &QTimer::timeout, summaryTimer, [] { writeDueSummaries(false); });
        qAddPostRoutine([] {
            summaryTimer = nullptr;
            writeDueSummaries(true);
        });
    }
    previousHandler = qInstallMessageHandler(onMessage);
}
