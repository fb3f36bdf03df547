/*
 * Formats a tracker's word counts and speeds as the short texts of a statistics card. Each getter
 * reads the tracker when called and keeps no copy, so one change signal is enough to refresh them
 * all. The static helpers hold the wording and need no tracker.
 */
#include "dashboard/views/DictationStatsModel.h"

#include "dictation/WPMTracker.h"

#include <cmath>

DictationStatsModel::DictationStatsModel(QObject *parent)
    : DictationStatsModel(WPMTracker::shared(), parent)
{
}

DictationStatsModel::DictationStatsModel(WPMTracker &tracker, QObject *parent)
    : QObject(parent)
    , m_tracker(&tracker)
{
    connect(&tracker, &WPMTracker::entriesChanged, this, &DictationStatsModel::changed);
}

QString DictationStatsModel::formatWPM(double rate)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives the dash.
    if (!(rate > 0))
        return noRate;
    return QString::number(std::lround(rate));
}

QString DictationStatsModel::typingComparison(double lifetimeWPM)
{
    if (!(lifetimeWPM > 0))
        return noRate;
    // 80 / 40 gives "2.0×"; 30 / 40 = 0.75 falls under the limit below, so a slower speaker also
    // reads "≈ same".
    const double ratio = lifetimeWPM / averageTypistWPM;
    if (ratio < 1.05)
        return QStringLiteral("≈ same");
    return QString::asprintf("%.1f", ratio) + QStringLiteral("×");
}

QString DictationStatsModel::words(int count, const QString &tail)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" word ") : QStringLiteral(" words ")) + tail;
}

bool DictationStatsModel::isEmpty() const
{
    // The QPointer turns null once the tracker is destroyed, which then counts as having no
    // entries.
    return !m_tracker || m_tracker->entries().isEmpty();
}

QString DictationStatsModel::sessionsText() const
{
    if (isEmpty())
        return {};
    const qsizetype count = m_tracker->entries().size();
    return QString::number(count) + (count == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions"));
}

QString DictationStatsModel::todayValue() const
{
    // The words decide, not the rate: 99 give the dash, 100 give the speed.
    if (!m_tracker || m_tracker->todayWords() < minimumWordsForRate)
        return noRate;
    return formatWPM(m_tracker->todayWPM());
}

QString DictationStatsModel::todaySub() const
{
    return words(m_tracker ? m_tracker->todayWords() : 0, QStringLiteral("today"));
}

QString DictationStatsModel::lifetimeValue() const
{
    if (!m_tracker || m_tracker->totalWords() < minimumWordsForRate)
        return noRate;
    return formatWPM(m_tracker->lifetimeWPM());
}

QString DictationStatsModel::lifetimeSub() const
{
    return words(m_tracker ? m_tracker->totalWords() : 0, QStringLiteral("all-time"));
}

QString DictationStatsModel::typingComparison() const
{
    if (!m_tracker || m_tracker->totalWords() < minimumWordsForRate)
        return noRate;
    return typingComparison(m_tracker->lifetimeWPM());
}
