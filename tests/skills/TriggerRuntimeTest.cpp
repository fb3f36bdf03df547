/*
 * Runs a TriggerRuntime on fakes and checks which rules fire and what their actions do. A test
 * sets the clock and hands its rules to the fixture, which writes them to a JSON file, loads a
 * real TriggerStore from it and builds the runtime on top. The test then brings an application
 * forward or advances the manual scheduler, and reads the outcome from recorders of spawned tasks,
 * opened URLs, clipboard texts and posted key strokes, or from the captured log. The clock and the
 * scheduler are independent: moving one does not move the other, so a schedule test has to handle
 * both.
 */
#include "agent/TaskSupervisor.h"
#include "dictation/ClipboardHistory.h"
#include "platform/JsonFile.h"
#include "platform/UserDefaults.h"
#include "skills/TriggerRuntime.h"
#include "skills/TriggerStore.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibility.h"
#include "support/FakeDesktop.h"
#include "support/FakeUrlOpener.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Takes the tasks instead of running them.
class RecordingSupervisor final : public TaskSupervisor
{
public:
    // Keeps the prompt and the title only; the two optional arguments of spawn() are dropped. The
    // defaulted comparison lets whole lists of tasks be compared with EXPECT_EQ.
    struct Spawned {
        QString prompt;
        QString title;
        bool operator==(const Spawned &) const = default;
    };
    QUuid spawn(const QString &prompt, const QString &title, std::optional<QUuid>, std::optional<QString>) override
    {
        spawned.append({prompt, title});
        return QUuid::createUuid();
    }
    QList<Spawned> spawned;
};

// Wall time stands still at the value a test assigns, and monotonic time stays at 0. Until it is
// assigned, the time is an invalid QDateTime, so tests set it before they call start().
class SetClock final : public Clock
{
public:
    QDateTime now() const override { return at; }
    qint64 monotonicMs() const override { return 0; }
    QDateTime at;
};

// Local times, whatever the test machine's zone: 2026-12-11 is a Friday.
QDateTime local(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime);
}

// Gives each rule a fresh id unless one is passed, so two rules are told apart by default. The
// Friday test passes one id twice on purpose.
Trigger rule(QString name, TriggerEvent event, QString pattern, TriggerAction action, QString payload, bool enabled = true,
             QUuid id = QUuid::createUuid())
{
    return {id, std::move(name), event, std::move(pattern), action, std::move(payload), enabled};
}

class TriggerRuntimeTest : public testing::Test
{
protected:
    // May be called again within a test to play a restart: the file, the store and the runtime are
    // replaced, while the defaults, the history, the scheduler and the recorders carry on with
    // what they hold.
    void start(const QList<Trigger> &rules)
    {
        nlohmann::ordered_json document = nlohmann::ordered_json::array();
        for (const Trigger &trigger : rules)
            document.push_back(trigger);
        const QString path = dir.filePath(QStringLiteral("Brenvoll/triggers.json"));
        ASSERT_TRUE(JsonFile::write(path, document, JsonFile::Style::PrettySorted));
        store = std::make_unique<TriggerStore>(path);
        // Rules lost on the way through the file would make a test that expects silence pass for
        // the wrong reason.
        ASSERT_EQ(store->triggers().size(), rules.size());
        TriggerRuntime::Services services;
        services.store = store.get();
        services.frontmost = &frontmost;
        services.accessibility = &reader;
        services.pasteKeys = &keys;
        // Appends instead of overwriting, so the order of the texts and an empty one stay visible.
        services.setClipboard = [this](const QString &text) { clipboard.append(text); };
        services.history = &history;
        services.supervisor = &supervisor;
        services.urls = &urls;
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.clock = &clock;
        runtime = std::make_unique<TriggerRuntime>(std::move(services));
    }

    // An application comes forward; its title is readable when it is on the accessibility bus.
    void activate(const QString &name, qint64 pid = 0, const QString &title = {})
    {
        // A pid of 0 leaves the reader with the pid and window of the call before.
        if (pid) {
            reader.pid = pid;
            reader.window = std::make_shared<FakeNode>();
            reader.window->title = title;
        }
        Q_EMIT frontmost.activated({name, QString(), pid, false});
        // Gives the event loop a moment, so that work done after the signal has returned is
        // finished before the test looks.
        EventLoop::runFor(5);
    }

    // Declared before the history and the defaults, whose initialisers take their paths from it.
    QTemporaryDir dir;
    FakeFrontmostApplication frontmost;
    FakeAccessibilityReader reader;
    FakePasteKeystroke keys;
    QStringList clipboard;
    ClipboardHistory history{dir.filePath(QStringLiteral("clipboard-history.json"))};
    RecordingSupervisor supervisor;
    FakeUrlOpener urls;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    ManualScheduler scheduler;
    SetClock clock;
    std::unique_ptr<TriggerStore> store;
    // Declared last and so destroyed first, while the store and the fakes it was given pointers to
    // still exist.
    std::unique_ptr<TriggerRuntime> runtime;
};

} // namespace

// The edge belongs to the match, not to the application. Going from Mail to Mailbox Pro changes
// the application, but both names contain "mail", so the rule stays matched and quiet. Finder ends
// the match, and MAIL starts a new one because case does not count.
TEST_F(TriggerRuntimeTest, ApplicationRulesFireOnTheRisingEdgeOnly)
{
    clock.at = local(10, 9, 0);
    start({rule(QStringLiteral("Mail"), TriggerEvent::appBecameActive, QStringLiteral("mail"), TriggerAction::askClaude,
                QStringLiteral("Summarise my inbox")),
           rule(QString(), TriggerEvent::appBecameActive, QStringLiteral("Notes"), TriggerAction::askClaude, QStringLiteral("tidy")),
           rule(QStringLiteral("off"), TriggerEvent::appBecameActive, QStringLiteral("Mail"), TriggerAction::askClaude,
                QStringLiteral("never"), false),
           rule(QStringLiteral("empty"), TriggerEvent::appBecameActive, QString(), TriggerAction::askClaude, QStringLiteral("never"))});
    LogCapture log;
    // The steps share one runtime and their order matters, since what fires depends on the
    // application before. A task with the prompt "never" would betray the disabled rule or the one
    // with the empty pattern. The unnamed rule's task gets the title "Trigger result".
    const struct {
        QString app;
        QList<RecordingSupervisor::Spawned> fired;
    } steps[] = {
        {QStringLiteral("Safari"), {}},
        {QStringLiteral("Mail"), {{QStringLiteral("Summarise my inbox"), QStringLiteral("Mail")}}},
        {QStringLiteral("Mail"), {}},
        {QStringLiteral("Mailbox Pro"), {}},
        {QStringLiteral("Finder"), {}},
        {QStringLiteral("MAIL"), {{QStringLiteral("Summarise my inbox"), QStringLiteral("Mail")}}},
        {QString(), {}}, // no name: nothing changes, so the next Mail is no new edge
        {QStringLiteral("Mail"), {}},
        {QStringLiteral("Notes"), {{QStringLiteral("tidy"), QStringLiteral("Trigger result")}}},
    };
    for (const auto &step : steps) {
        // Emptied first, so that each row lists just what its own activation fired.
        supervisor.spawned.clear();
        activate(step.app);
        EXPECT_EQ(supervisor.spawned, step.fired) << step.app.toStdString();
    }
    // The two lines belong to the first Mail and to MAIL; the repeated and the Mailbox Pro
    // activations must not log a firing either.
    EXPECT_EQ(log.startingWith(QStringLiteral("trigger fire: Mail (app activation)")).size(), 2);
}

TEST_F(TriggerRuntimeTest, WindowTitleRulesNeedAReadableTitle)
{
    clock.at = local(10, 9, 0);
    // The order of the rules counts: when two of them fire on one activation, the URLs are
    // expected in list order, notes before app.
    start({rule(QStringLiteral("Standup"), TriggerEvent::windowTitleContains, QStringLiteral("standup"), TriggerAction::openURL,
                QStringLiteral("https://example.com/notes")),
           rule(QStringLiteral("Firefox"), TriggerEvent::appBecameActive, QStringLiteral("Firefox"), TriggerAction::openURL,
                QStringLiteral("https://example.com/app")),
           rule(QStringLiteral("No URL"), TriggerEvent::windowTitleContains, QStringLiteral("Firefox"), TriggerAction::openURL,
                QString())});
    LogCapture log;
    // Not on the accessibility bus: the title rule stays quiet, the application rule fires.
    activate(QStringLiteral("Firefox"), 0);
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/app"))});
    urls.opened.clear();
    // Going to Terminal ends the Firefox match, so the next activation is a new edge for the
    // application rule. The title "~" contains none of the patterns.
    activate(QStringLiteral("Terminal"), 41, QStringLiteral("~"));
    activate(QStringLiteral("Firefox"), 42, QStringLiteral("Daily Standup — Meet"));
    EXPECT_EQ(urls.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/notes")), QUrl(QStringLiteral("https://example.com/app"))}));
    EXPECT_TRUE(log.contains(QStringLiteral("trigger fire: Standup (window title)")));
    // The empty payload rule fired too (its pattern is in the application's name) but opened nothing.
    EXPECT_TRUE(log.contains(QStringLiteral("trigger fire: No URL (window title)")));
}

// A native Wayland window comes forward: the compositor names its title, and no process is known
// to ask the accessibility bus.
TEST_F(TriggerRuntimeTest, WindowTitleRulesReadTheTitleTheSourceNames)
{
    clock.at = local(10, 9, 0);
    start({rule(QStringLiteral("Standup"), TriggerEvent::windowTitleContains, QStringLiteral("standup"), TriggerAction::openURL,
                QStringLiteral("https://example.com/notes"))});
    // The signal carries no title, so it has to be in place on the source before the signal goes
    // out.
    frontmost.title = QStringLiteral("Daily Standup — Meet");
    Q_EMIT frontmost.activated({QStringLiteral("org.mozilla.firefox"), QStringLiteral("org.mozilla.firefox"), 0, false});
    EventLoop::runFor(5);
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/notes"))});
}

TEST_F(TriggerRuntimeTest, OpenUrlNeverOpensTheAppsOwnLinks)
{
    clock.at = local(10, 9, 0);
    // The second payload has the scheme in upper case and no slashes, which is still the same
    // scheme, as URL schemes ignore case. The third rule matches the same application and shows
    // that the activation was handled, so the silence of the other two is a refusal and not a
    // missed event.
    start({rule(QStringLiteral("Sign in"), TriggerEvent::appBecameActive, QStringLiteral("Firefox"), TriggerAction::openURL,
                QStringLiteral("parlune://auth/callback#access_token=a&refresh_token=b")),
           rule(QStringLiteral("Upper"), TriggerEvent::appBecameActive, QStringLiteral("Firefox"), TriggerAction::openURL,
                QStringLiteral("PARLUNE:auth")),
           rule(QStringLiteral("Web"), TriggerEvent::appBecameActive, QStringLiteral("Firefox"), TriggerAction::openURL,
                QStringLiteral("https://example.com/app"))});
    activate(QStringLiteral("Firefox"));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/app"))});
}

TEST_F(TriggerRuntimeTest, PasteTextPutsItOnTheClipboardRecordsItAndPastes)
{
    clock.at = local(10, 9, 0);
    start({rule(QStringLiteral("Hello"), TriggerEvent::appBecameActive, QStringLiteral("Mail"), TriggerAction::pasteText,
                QStringLiteral("Hello there,")),
           rule(QStringLiteral("Empty"), TriggerEvent::appBecameActive, QStringLiteral("Notes"), TriggerAction::pasteText, QString())});
    activate(QStringLiteral("Mail"));
    EXPECT_EQ(clipboard, QStringList{QStringLiteral("Hello there,")});
    // The clipboard is set during the activation, but the key stroke waits for the scheduler.
    EXPECT_EQ(keys.posted, 0);
    // Runs what is already due without moving time. The history is looked at only afterwards, so
    // the test leaves open whether the entry is made earlier.
    scheduler.advance(0);
    ASSERT_FALSE(history.entries().isEmpty());
    EXPECT_EQ(history.entries().first().text, QStringLiteral("Hello there,"));
    EXPECT_EQ(history.entries().first().source, QStringLiteral("Trigger"));
    // Closes in on the delay from both sides: one millisecond short of it nothing is posted, and
    // the next millisecond posts the stroke.
    scheduler.advance(TriggerRuntime::pasteDelayMs - 1);
    EXPECT_EQ(keys.posted, 0);
    scheduler.advance(1);
    EXPECT_EQ(keys.posted, 1);

    // An empty text clears the clipboard and still pastes, but adds nothing to the history.
    activate(QStringLiteral("Notes"));
    // The recorders were not cleared, so the numbers below are totals for both rules: two
    // clipboard texts, two strokes, one history entry.
    scheduler.advance(TriggerRuntime::pasteDelayMs);
    EXPECT_EQ(clipboard, (QStringList{QStringLiteral("Hello there,"), QString()}));
    EXPECT_EQ(history.entries().size(), 1);
    EXPECT_EQ(keys.posted, 2);
}

TEST_F(TriggerRuntimeTest, FridayEveningRulesFireOncePerDayDuringFivePm)
{
    // Two enabled rules share this id. The day of the last firing is remembered by id, so once
    // Weekly review has fired, Twin counts as done for that day as well.
    const QUuid shared = QUuid::createUuid();
    const Trigger weekly = rule(QStringLiteral("Weekly review"), TriggerEvent::scheduledFridayEvening, QString(),
                                TriggerAction::askClaude, QStringLiteral("Review my week"), true, shared);
    const Trigger twin = rule(QStringLiteral("Twin"), TriggerEvent::scheduledFridayEvening, QStringLiteral("x"),
                              TriggerAction::askClaude, QStringLiteral("twin"), true, shared);
    const Trigger off = rule(QStringLiteral("Off"), TriggerEvent::scheduledFridayEvening, QString(), TriggerAction::askClaude,
                             QStringLiteral("off"), false);
    // Spells the id as the runtime stores it: upper case, without braces.
    const QString key = TriggerRuntime::lastScheduledFireKeyPrefix + shared.toString(QUuid::WithoutBraces).toUpper();

    // Launched at 17:30 on a Friday: fires right after launch, and not again that day.
    clock.at = local(11, 17, 30);
    LogCapture log;
    start({weekly, twin, off});
    // Starting alone fires nothing; the first check waits on the scheduler until it is advanced,
    // even by 0.
    EXPECT_TRUE(supervisor.spawned.isEmpty());
    scheduler.advance(0);
    EXPECT_EQ(supervisor.spawned, (QList<RecordingSupervisor::Spawned>{{QStringLiteral("Review my week"), QStringLiteral("Weekly review")}}));
    EXPECT_TRUE(log.contains(QStringLiteral("trigger fire: Weekly review (Friday 5pm)")));
    // The stored number is the start of the local day in seconds, not the moment of firing, so
    // 17:30 and 17:59 belong to the same value.
    EXPECT_EQ(defaults.number(key), double(QDate(2026, 12, 11).startOfDay().toSecsSinceEpoch()));
    clock.at = local(11, 17, 59);
    // One interval brings the next tick. At 17:59 it is still within the hour, so only the
    // remembered day can keep the rule quiet.
    scheduler.advance(TriggerRuntime::scheduleIntervalMs);
    EXPECT_EQ(supervisor.spawned.size(), 1);

    // A restart within the hour fires again: the memory of the last run is gone.
    supervisor.spawned.clear();
    clock.at = local(11, 17, 40);
    // The defaults are the same object as before, so the day stored there does not hold back a new
    // runtime.
    start({weekly});
    scheduler.advance(0);
    EXPECT_EQ(supervisor.spawned.size(), 1);

    // Tries the edges of the window: 17:00 is inside, 18:00 is outside, and 17:00 on a Thursday
    // does not count. Each row gets a new runtime, so no row is silenced by an earlier firing.
    const struct {
        const char *label;
        QDateTime at;
        bool fires;
    } times[] = {
        {"Friday 16:59", local(11, 16, 59), false},
        {"Friday 18:00", local(11, 18, 0), false},
        {"Thursday 17:00", local(10, 17, 0), false},
        {"Friday 17:00", local(11, 17, 0), true},
    };
    for (const auto &time : times) {
        supervisor.spawned.clear();
        clock.at = time.at;
        start({weekly});
        scheduler.advance(0);
        EXPECT_EQ(supervisor.spawned.size(), time.fires ? 1 : 0) << time.label;
    }

    // Running across 17:00: the first tick of the hour fires.
    supervisor.spawned.clear();
    clock.at = local(11, 16, 59);
    start({weekly});
    scheduler.advance(0);
    EXPECT_TRUE(supervisor.spawned.isEmpty());
    // A tick need not fall on 17:00 exactly; 30 seconds past still belongs to the hour. The check
    // at 16:59 must not have used up the day.
    clock.at = local(11, 17, 0).addSecs(30);
    scheduler.advance(TriggerRuntime::scheduleIntervalMs);
    EXPECT_EQ(supervisor.spawned.size(), 1);
}
