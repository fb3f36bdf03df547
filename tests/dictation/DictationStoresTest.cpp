// Clipboard history, dictation log and words-per-minute statistics on real files in a private
// folder, with time moved by hand.
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/WPMTracker.h"
#include "platform/DateCodec.h"
#include "platform/UserDefaults.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {
constexpr qint64 kDayMs = 86'400'000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class Stores : public testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    ManualClock clock;
};
} // namespace

TEST_F(Stores, ClipboardHistoryRecordsMergesAndLimits)
{
    const QString file = path("clipboard-history.json");
    {
        ClipboardHistory history(file, &clock);
        history.record(QString(), QStringLiteral("Dictation"));
        EXPECT_TRUE(history.entries().isEmpty());
        EXPECT_FALSE(QFile::exists(file));

        history.record(QStringLiteral("hello"), QStringLiteral("AI Answer"));
        history.record(QStringLiteral("hello"), QStringLiteral("Dictation"));
        const QUuid first = history.entries().first().id;
        clock.advanceMs(5000);
        history.record(QStringLiteral("hello"), QStringLiteral("Dictation"));
        ASSERT_EQ(history.entries().size(), 2);
        EXPECT_EQ(history.entries().first().id, first);
        EXPECT_EQ(history.entries().first().timestamp, clock.now());
        EXPECT_EQ(history.entries().last().source, QStringLiteral("AI Answer"));

        for (int i = 0; i < 100; ++i)
            history.record(QStringLiteral("text %1").arg(i), QStringLiteral("Dictation"));
        EXPECT_EQ(history.entries().size(), 100);
        EXPECT_EQ(history.entries().first().text, QStringLiteral("text 99"));
        EXPECT_EQ(history.entries().last().text, QStringLiteral("text 0"));
    }
    const auto json = nlohmann::json::parse(readAll(file).toStdString());
    ASSERT_EQ(json.size(), 100u);
    EXPECT_TRUE(readAll(file).contains("\n  {\n    \"id\"")); // pretty, keys sorted
    EXPECT_EQ(json[0]["timestamp"], DateCodec::toIso8601(clock.now()).toStdString());

    ClipboardHistory reread(file, &clock);
    ASSERT_EQ(reread.entries().size(), 100);
    EXPECT_EQ(reread.entries().first().text, QStringLiteral("text 99"));
    EXPECT_EQ(reread.entries().first().timestamp.toSecsSinceEpoch(), clock.now().toSecsSinceEpoch());

    // Rows the dashboard removed stay removed at the next record.
    reread.setEntries(reread.entries().mid(0, 1));
    reread.record(QStringLiteral("new"), QStringLiteral("Dictation"));
    EXPECT_EQ(ClipboardHistory(file, &clock).entries().size(), 2);
}

TEST_F(Stores, MalformedFilesAreSetAsideAndStartEmpty)
{
    const QString clip = path("clipboard-history.json");
    writeAll(clip, R"([{"id":"x","text":"a"}])");
    ClipboardHistory history(clip, &clock);
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_FALSE(QDir(dir.path()).entryList({QStringLiteral("clipboard-history.json.corrupt-*")}).isEmpty());
    history.record(QStringLiteral("fresh"), QStringLiteral("Dictation"));
    EXPECT_EQ(ClipboardHistory(clip, &clock).entries().size(), 1);

    // Dates as text do not decode in the log.
    const QString log = path("dictation-log.json");
    writeAll(log, R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","recordedAt":"2026-01-01T00:00:00Z","text":"a","durationSec":1}])");
    EXPECT_TRUE(DictationLog(log, &clock).entries().isEmpty());
    EXPECT_FALSE(QDir(dir.path()).entryList({QStringLiteral("dictation-log.json.corrupt-*")}).isEmpty());
}

TEST_F(Stores, DictationLogAppendsPrunesAndReadsBack)
{
    const QString file = path("dictation-log.json");
    {
        DictationLog log(file, &clock);
        log.append(QStringLiteral(" \n "), 1.0, QStringLiteral("Editor"));
        EXPECT_TRUE(log.entries().isEmpty());
        EXPECT_FALSE(QFile::exists(file));

        log.append(QStringLiteral("  old one "), 2.5, std::nullopt);
        clock.advanceMs(1000);
        log.append(QStringLiteral("newer"), 1.25, QStringLiteral("Editor"));
        ASSERT_EQ(log.entries().size(), 2);
        EXPECT_EQ(log.entries().first().text, QStringLiteral("newer"));
        EXPECT_EQ(log.entries().last().text, QStringLiteral("old one"));
    }
    const QByteArray bytes = readAll(file);
    EXPECT_FALSE(bytes.contains('\n'));
    const auto json = nlohmann::json::parse(bytes.toStdString());
    EXPECT_TRUE(json[0]["recordedAt"].is_number_float());
    EXPECT_EQ(json[0]["pastedInto"], "Editor");
    EXPECT_FALSE(json[1].contains("pastedInto"));

    DictationLog reread(file, &clock);
    ASSERT_EQ(reread.entries().size(), 2);
    EXPECT_EQ(reread.entries().first().pastedInto, QStringLiteral("Editor"));
    EXPECT_EQ(reread.entries().last().pastedInto, std::nullopt);
    EXPECT_EQ(reread.entries().last().durationSec, 2.5);

    // The older entry is now 30 days and 1 s old; the newer exactly 30 days: it stays.
    clock.advanceMs(30 * kDayMs);
    DictationLog later(file, &clock);
    ASSERT_EQ(later.entries().size(), 1);
    EXPECT_EQ(later.entries().first().text, QStringLiteral("newer"));
    clock.advanceMs(1);
    later.append(QStringLiteral("today"), 1.0, std::nullopt);
    EXPECT_EQ(later.entries().size(), 1);
}

TEST_F(Stores, WordsPerMinute)
{
    UserDefaults defaults(path("defaults.json"));
    {
        WPMTracker wpm(defaults, &clock);
        EXPECT_EQ(wpm.todayWPM(), 0);
        EXPECT_EQ(wpm.lifetimeWPM(), 0);
        EXPECT_EQ(wpm.totalWords(), 0);
        EXPECT_EQ(WPMTracker::wordCount(QStringLiteral("one  two\nthree")), 3);
        EXPECT_EQ(WPMTracker::wordCount(QStringLiteral("a - 🙂 b")), 4);

        wpm.record(QStringLiteral("   "), 10);
        wpm.record(QStringLiteral("word"), 0.2);
        wpm.record(QStringLiteral("word"), std::nan(""));
        EXPECT_TRUE(wpm.entries().isEmpty());
        EXPECT_FALSE(defaults.contains(WPMTracker::defaultsKey));
        wpm.record(QStringLiteral("word"), 0.21);
        EXPECT_EQ(wpm.entries().size(), 1);
    }
    defaults.remove(WPMTracker::defaultsKey);

    const QString sixty = QStringLiteral("w ").repeated(60);
    WPMTracker wpm(defaults, &clock);
    wpm.record(sixty, 30);
    wpm.record(sixty, 30);
    EXPECT_DOUBLE_EQ(wpm.todayWPM(), 120);
    EXPECT_EQ(wpm.todayWords(), 120);

    clock.advanceMs(kDayMs + 1000);
    EXPECT_EQ(wpm.todayWPM(), 0);
    EXPECT_EQ(wpm.todayWords(), 0);
    EXPECT_DOUBLE_EQ(wpm.lifetimeWPM(), 120);
    EXPECT_EQ(wpm.totalWords(), 120);

    const QByteArray stored = *defaults.data(WPMTracker::defaultsKey);
    const auto json = nlohmann::json::parse(stored.toStdString());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_TRUE(json[0]["recordedAt"].is_number());
    EXPECT_EQ(json[0]["words"], 60);

    // A year later the old records leave at the next launch.
    clock.advanceMs(364 * kDayMs);
    EXPECT_EQ(WPMTracker(defaults, &clock).totalWords(), 0);
    wpm.record(QStringLiteral("hi there"), 1);
    EXPECT_EQ(wpm.totalWords(), 2);
    EXPECT_EQ(WPMTracker(defaults, &clock).entries().size(), 1);
}
