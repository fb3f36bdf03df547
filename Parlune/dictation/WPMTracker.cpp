/*
 * Turns finished dictations into speaking-speed figures that survive restarts. Construction loads
 * the stored list into m_entries; each accepted dictation is then appended, pruned by age, written
 * back whole and announced with entriesChanged. The today and lifetime figures are computed from
 * m_entries on each call, so there are no running totals to keep in step. Both speeds go through
 * the same wpm().
 */
#include "dictation/WPMTracker.h"

#include "platform/Clock.h"
#include "platform/DateCodec.h"
#include "platform/JsonFile.h"
#include "platform/UserDefaults.h"

#include <cmath>

WPMTracker::WPMTracker(UserDefaults &defaults, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock ? clock : &Clock::system())
{
    load();
}

WPMTracker &WPMTracker::shared()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static WPMTracker *instance = new WPMTracker(UserDefaults::standard());
    return *instance;
}

int WPMTracker::wordCount(const QString &text)
{
    int count = 0;
    bool inWord = false;
    for (const char32_t code : text.toUcs4()) {
        const bool space = QChar::isSpace(code);
        // A word starts where a non-space follows a space or the beginning, so runs of spaces add
        // nothing: "  two  words " gives 2, and "well-known" gives 1.
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

void WPMTracker::record(const QString &transcript, double durationSec)
{
    const int words = wordCount(transcript);
    // Written as a negated comparison so that a NaN duration is rejected too; exactly 0.2 seconds
    // is also refused.
    if (words == 0 || !(durationSec > 0.2))
        return;
    m_entries.append({QUuid::createUuid(), m_clock->now(), words, durationSec});
    prune();
    persist();
    Q_EMIT entriesChanged();
}

void WPMTracker::load()
{
    const std::optional<QByteArray> data = m_defaults.data(defaultsKey);
    if (!data)
        return;
    const auto document = JsonFile::parse(*data).value_or(nlohmann::ordered_json());
    if (!document.is_array())
        return;
    // Filled apart from m_entries: one malformed record makes load() return with m_entries still
    // empty, never half filled.
    QList<Entry> entries;
    for (const auto &item : document) {
        if (!item.is_object())
            return;
        const auto id = item.find("id");
        const auto recordedAt = item.find("recordedAt");
        const auto words = item.find("words");
        const auto duration = item.find("durationSec");
        if (id == item.end() || !id->is_string() || recordedAt == item.end() || !recordedAt->is_number()
            || words == item.end() || !words->is_number_integer() || duration == item.end() || !duration->is_number())
            return;
        const QUuid uuid = QUuid::fromString(QString::fromStdString(id->get<std::string>()));
        if (uuid.isNull())
            return;
        entries.append({uuid, DateCodec::fromReferenceSeconds(recordedAt->get<double>()), words->get<int>(), duration->get<double>()});
    }
    m_entries = std::move(entries);
    // Trims the list in memory only; the stored copy shrinks at the next record().
    prune();
}

void WPMTracker::prune()
{
    const QDateTime cutoff = m_clock->now().addSecs(-qint64(retentionDays) * 86400);
    // An entry exactly as old as the cutoff is kept.
    m_entries.removeIf([&](const Entry &entry) { return entry.recordedAt < cutoff; });
}

void WPMTracker::persist()
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const Entry &entry : m_entries) {
        document.push_back({{"id", entry.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                            {"recordedAt", DateCodec::toReferenceSeconds(entry.recordedAt)},
                            {"words", entry.words},
                            {"durationSec", entry.durationSec}});
    }
    m_defaults.setValue(defaultsKey, JsonFile::encode(document, JsonFile::Style::Compact));
}

QList<WPMTracker::Entry> WPMTracker::todayEntries() const
{
    // The day begins at local midnight, not UTC.
    const QDateTime startOfDay = m_clock->now().toLocalTime().date().startOfDay();
    QList<Entry> today;
    for (const Entry &entry : m_entries) {
        if (entry.recordedAt >= startOfDay)
            today.append(entry);
    }
    return today;
}

double WPMTracker::wpm(const QList<Entry> &entries)
{
    if (entries.isEmpty())
        return 0;
    double words = 0;
    double minutes = 0;
    for (const Entry &entry : entries) {
        words += entry.words;
        minutes += entry.durationSec / 60.0;
    }
    // Total words over total minutes, so long dictations weigh more: 10 words in 6 s and 20 in 24
    // s give 30 / 0.5 = 60, not 75, the mean of 100 and 50. Zero minutes gives 0 instead of a
    // division by zero.
    return minutes > 0 ? words / minutes : 0;
}

double WPMTracker::todayWPM() const
{
    return wpm(todayEntries());
}

int WPMTracker::todayWords() const
{
    int sum = 0;
    for (const Entry &entry : todayEntries())
        sum += entry.words;
    return sum;
}

double WPMTracker::lifetimeWPM() const
{
    return wpm(m_entries);
}

int WPMTracker::totalWords() const
{
    int sum = 0;
    for (const Entry &entry : m_entries)
        sum += entry.words;
    return sum;
}
