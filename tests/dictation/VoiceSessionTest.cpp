// Where a dictated text goes, and the session's state across overlapping gestures, with a
// fake desktop (active application, paste key, pill).
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/SystemPaste.h"
#include "dictation/VoiceSession.h"
#include "dictation/WPMTracker.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibility.h"
#include "support/FakeDesktop.h"
#include "support/FakeKeyEventSource.h"
#include "support/KeyScript.h"
#include "support/FakeModelHub.h"
#include "support/FakeSpeechEngine.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/recording/MicPermissionGate.h"
#include "voice/recording/WavRecorder.h"
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperSpeechEngine.h"
#include "support/WhisperCheckpoints.h"
#include "support/ChildProcess.h"
#include "support/MissingSpeechModel.h"
#include "support/SpeechClip.h"
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "voice/recognition/AppleSpeechClient.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
using App = FrontmostApplication::App;

class Session : public testing::Test
{
protected:
    void SetUp() override
    {
        SystemPaste::install(&keys);
        SystemPaste::setLastPasteAt(std::nullopt);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override { SystemPaste::install(nullptr); }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    FakeKeyEventSource keySource;
    FakeFrontmostApplication frontmost;
    FakePasteKeystroke keys;
    FakePillPresenter pill;
    VoiceSession session{&pill, pill.model(), nullptr, {&keySource, &frontmost}};
};
} // namespace

TEST_F(Session, RoutesTheText)
{
    const App editor{QStringLiteral("Editor"), QStringLiteral("Editor"), 4242, false};
    const App self{QStringLiteral("parlune"), QStringLiteral("parlune"), QCoreApplication::applicationPid(), false};
    const App desktop{QStringLiteral("Desktop"), QStringLiteral("desktop"), 4243, true};
    const App ours{QStringLiteral("Parlune"), QStringLiteral("com.tovrine.parlune"), 4244, false};
    const App finder{QStringLiteral("Finder"), QStringLiteral("com.apple.finder"), 4245, false};
    const App unnamed{QString(), QString(), 4246, false};
    enum class Route { Pill, ClipboardOnly, Message, Paste };
    const struct {
        std::optional<App> app;
        bool pillVisible;
        bool pillKey;
        Route route;
    } cases[] = {
        {editor, true, true, Route::Pill},
        {editor, false, false, Route::Paste},
        {editor, true, false, Route::Paste},
        {std::nullopt, true, false, Route::ClipboardOnly},
        {std::nullopt, false, false, Route::Message},
        {desktop, false, false, Route::Message},
        {self, false, false, Route::Message},
        {ours, false, false, Route::Message},
        {finder, true, false, Route::ClipboardOnly},
        {unnamed, false, false, Route::Message},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        frontmost.app = c.app;
        pill.visible = c.pillVisible;
        pill.key = c.pillKey;
        pill.appended.clear();
        keys.posted = 0;
        SystemPaste::setLastPasteAt(std::nullopt);
        // The pill takes one message at a time: the previous case's reply ends first.
        ASSERT_TRUE(EventLoop::runUntil([&] { return !pill.model()->submitting(); }, 5000));
        const qsizetype submittedBefore = pill.submittedTexts().size();
        const QString text = QStringLiteral("Dictated text number %1.").arg(++n);

        session.deliver(QStringLiteral("  ") + text + QStringLiteral(" "), 2.0);
        EventLoop::runUntil([&] { return ClipboardHistory::shared().entries().value(0).text == text; }, 3000);

        EXPECT_EQ(pill.appended, c.route == Route::Pill ? QStringList{text} : QStringList{});
        EXPECT_EQ(pill.submittedTexts().mid(submittedBefore),
                  c.route == Route::Message ? QStringList{text} : QStringList{});
        EXPECT_EQ(keys.posted, c.route == Route::Paste ? 1 : 0);
        EXPECT_TRUE(SystemPaste::lastPasteAt().has_value()); // every route is an insert
        EXPECT_EQ(clipboardText(), text);
        // Logged with the application's name whatever the route.
        const DictationLog::Entry logged = DictationLog::shared().entries().first();
        EXPECT_EQ(logged.text, text);
        EXPECT_EQ(logged.pastedInto, c.app && !c.app->name.isEmpty() ? std::optional(c.app->name) : std::nullopt);
        EXPECT_EQ(ClipboardHistory::shared().entries().first().text, text);
        EXPECT_EQ(ClipboardHistory::shared().entries().first().source, QStringLiteral("Dictation"));
    }
    // The paste's clipboard restore runs out here, not in the next test's clipboard.
    EventLoop::runFor(SystemPaste::restoreFallbackMs + 100);
}

// Words dictated into a password field are pasted and kept nowhere: not in the log, the history,
// the statistics or the vocabulary, nor left on the clipboard, whatever it held before.
TEST_F(Session, WordsForAPasswordFieldArePastedAndKeptNowhere)
{
    ManualClock clock;
    SystemPaste::setClock(&clock);
    const std::unique_ptr<ManualClock, void (*)(ManualClock *)> restoreClock(&clock, [](ManualClock *) { SystemPaste::setClock(nullptr); });
    frontmost.app = App{QStringLiteral("Sign in"), QStringLiteral("Browser"), 4242, false};
    const auto logSize = DictationLog::shared().entries().size();
    const auto wpmSize = WPMTracker::shared().entries().size();
    const auto historyBefore = ClipboardHistory::shared().entries();
    // A dictation a moment before: the password still gets no space in front.
    SystemPaste::setLastPasteAt(SystemPaste::now());

    for (const bool clipboardHeldText : {true, false}) {
        SCOPED_TRACE(clipboardHeldText ? "clipboard held text" : "clipboard was empty");
        if (clipboardHeldText)
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        else
            QGuiApplication::clipboard()->clear();
        keys.posted = 0;
        session.deliver(QStringLiteral(" correct horse battery staple "), 2.0, true);
        EXPECT_EQ(keys.posted, 1);
        EXPECT_FALSE(keys.lastKeys.spaceFirst);
        EXPECT_EQ(clipboardText(), QStringLiteral("correct horse battery staple"));
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        keys.fetch();
        ASSERT_TRUE(EventLoop::runUntil([&] { return clipboardText() == (clipboardHeldText ? QStringLiteral("before") : QString()); }, 10000))
            << clipboardText().toStdString();
    }
    EventLoop::runFor(50); // the queued history and vocabulary updates, were there any
    EXPECT_EQ(DictationLog::shared().entries().size(), logSize);
    EXPECT_EQ(WPMTracker::shared().entries().size(), wpmSize);
    EXPECT_EQ(ClipboardHistory::shared().entries(), historyBefore);
    for (const ClipboardEntry &entry : ClipboardHistory::shared().entries())
        EXPECT_FALSE(entry.text.contains(QStringLiteral("horse")));

    // A paste key that cannot be sent leaves the clipboard as it was too.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    keys.available = false;
    session.deliver(QStringLiteral("tr0ub4dor"), 2.0, true);
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
    keys.available = true;
}

// A field is kept as a password when it takes one, and when a browser keeps its pages off the
// accessibility bus (Chromium by default, Firefox while the bus is off): its focused field cannot
// be read and may take one.
TEST_F(Session, AFieldThatMayTakeAPasswordAndCannotBeReadIsKeptAsOne)
{
    // A process number no process has: the window class alone tells the browser.
    constexpr qint64 kNoSuchProcess = 99999999;
    struct Case {
        const char *windowClass;
        bool onTheBus;
        bool secretField;
        bool keptAsPassword;
    };
    const Case cases[] = {
        {"Chromium", false, false, true},  {"Google-chrome", false, false, true}, {"Chromium", true, false, false},
        {"Chromium", true, true, true},    {"firefox-esr", false, false, true},  {"firefox-esr", true, true, true},
        {"firefox-esr", true, false, false}, {"mousepad", false, false, false},
    };
    FakeAccessibilityReader reader;
    auto field = std::make_shared<FakeNode>();
    field->role = QStringLiteral("AXTextField");
    auto window = std::make_shared<FakeNode>();
    window->children = {field};
    reader.window = window;
    VoiceSession reading{&pill, pill.model(), nullptr, {&keySource, &frontmost, &reader}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.windowClass) + (c.onTheBus ? " on the bus" : " off the bus") + (c.secretField ? ", secret" : ""));
        const QString windowClass = QLatin1String(c.windowClass);
        frontmost.app = App{windowClass, windowClass, kNoSuchProcess, false};
        reader.pid = c.onTheBus ? kNoSuchProcess : 0;
        field->secret = c.secretField;
        reader.focused = field;
        EXPECT_EQ(EventLoop::await(reading.focusTakesPassword(), 10000), c.keptAsPassword);
    }
}

// A browser reads one format after another for one paste: the password goes back only once the
// field has read it as text and then asked nothing more a while; a field that never reads it gets
// the clipboard back at the fallback all the same.
TEST_F(Session, APasswordGoesBackOnlyOnceTheFieldReadItAndWentQuiet)
{
    keys.readerKnown = true;
    const auto restoreReader = qScopeGuard([this] { keys.readerKnown = false; });
    frontmost.app = App{QStringLiteral("Sign in"), QStringLiteral("Browser"), 4242, false};
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    session.deliver(QStringLiteral("hunter two"), 2.0, true);
    ASSERT_EQ(keys.posted, 1);
    // Formats we do not hold (a page's rich text) are no read.
    keys.targetAsks();
    keys.targetAsks();
    EventLoop::runFor(SystemPaste::restoreMinimumMs + SystemPaste::restoreQuietMs + 300);
    EXPECT_EQ(clipboardText(), QStringLiteral("hunter two"));
    keys.targetReads();
    keys.targetAsks();
    ASSERT_TRUE(EventLoop::runUntil([] { return clipboardText() == QStringLiteral("before"); }, 10000)) << clipboardText().toStdString();

    // Words the field never read wait on the clipboard for the time the notice gives, then the
    // user's own clipboard comes back.
    QStringList notices;
    SystemPaste::setNotice([&](const QString &title, const QString &body) { notices << title + u'\n' + body; });
    SystemPaste::setSecretHoldForTests(2000);
    const auto restoreNotice = qScopeGuard([] {
        SystemPaste::setNotice({});
        SystemPaste::setSecretHoldForTests(std::nullopt);
    });
    session.deliver(QStringLiteral("never read"), 2.0, true);
    EXPECT_EQ(clipboardText(), QStringLiteral("never read"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !notices.isEmpty(); }, SystemPaste::confirmReadMs + 10000));
    EXPECT_TRUE(notices.first().contains(QStringLiteral("did not take your words"))) << notices.first().toStdString();
    EXPECT_TRUE(notices.first().contains(QStringLiteral("on the clipboard for 2 seconds"))) << notices.first().toStdString();
    EXPECT_EQ(clipboardText(), QStringLiteral("never read"));
    ASSERT_TRUE(EventLoop::runUntil([] { return clipboardText() == QStringLiteral("before"); }, 2000 + 10000))
        << clipboardText().toStdString();
    EXPECT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();

    // A program that never stops asking (it polls the clipboard) still gets the clipboard back.
    session.deliver(QStringLiteral("polled"), 2.0, true);
    keys.targetReads();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &keys, &FakePasteKeystroke::targetAsks);
    poll.start(50);
    ASSERT_TRUE(EventLoop::runUntil([] { return clipboardText() == QStringLiteral("before"); }, SystemPaste::restoreLimitMs + 10000))
        << clipboardText().toStdString();
}

// The first paste into a program waits for it to take note of the clipboard that changed hands;
// a program that answers a ping without asking about the clipboard does not watch it, and one that
// cannot be asked gets a short wait: neither waits for the long notice wait.
TEST_F(Session, APasteGoesWithoutTheLongWaitWhenTheProgramDoesNotWatchTheClipboard)
{
    SystemPaste::setNoticeWaitForTests(600000);
    const auto restoreWait = qScopeGuard([this] {
        SystemPaste::setNoticeWaitForTests(std::nullopt);
        keys.knowsClipboard = true;
        keys.answersPing = false;
    });
    frontmost.app = App{QStringLiteral("Editor"), QStringLiteral("editor"), 4242, false};
    for (const bool answersPing : {true, false}) {
        SCOPED_TRACE(answersPing ? "answers a ping" : "cannot be asked");
        keys.knowsClipboard = false;
        keys.answersPing = answersPing;
        keys.posted = 0;
        const int probes = keys.probes;
        SystemPaste::sendPasteKeys(keys, QStringLiteral("words"));
        EXPECT_EQ(keys.probes, probes + 1);
        if (answersPing) {
            EventLoop::runFor(SystemPaste::unaskableWaitMs + 300);
            EXPECT_EQ(keys.posted, 0) << "pasted before the program answered";
            keys.answerPing();
        }
        EXPECT_TRUE(EventLoop::runUntil([&] { return keys.posted == 1; }, 60000));
    }
}

// Another window holds the keyboard while the user's program is in front (the keyring's new-keyring
// dialog keeps it when the user clicks back into their program, an open menu holds it): the keys
// would be that window's. Nothing is typed; the words wait on the clipboard and the user hears why.
TEST_F(Session, NothingIsTypedWhileAnotherWindowHoldsTheKeyboard)
{
    FrontmostApplication::install(&frontmost);
    frontmost.app = App{QStringLiteral("Editor"), QStringLiteral("Editor"), 4242, false};
    QStringList notices;
    SystemPaste::setNotice([&](const QString &title, const QString &body) { notices << title + u'\n' + body; });
    const std::unique_ptr<QStringList, void (*)(QStringList *)> restore(&notices, [](QStringList *) {
        SystemPaste::setNotice({});
        FrontmostApplication::install(nullptr);
    });
    keys.heldElsewhere = true;
    keys.posted = 0;
    session.deliver(QStringLiteral("see you at noon"), 2.0, false);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !notices.isEmpty(); }, 10000));
    EXPECT_TRUE(notices.first().contains(QStringLiteral("holds the keyboard"))) << notices.first().toStdString();
    EXPECT_EQ(keys.posted, 0);
    EXPECT_EQ(clipboardText(), QStringLiteral("see you at noon"));
    EXPECT_FALSE(SystemPaste::keysUnderWay());

    // Once it lets go, the next words are typed.
    keys.heldElsewhere = false;
    session.deliver(QStringLiteral("thanks"), 2.0, false);
    EXPECT_TRUE(EventLoop::runUntil([&] { return keys.posted == 1; }, 30000));
    // (Its queued record in the clipboard history lands before the next test looks.)
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            const auto entries = ClipboardHistory::shared().entries();
            return !entries.isEmpty() && entries.first().text == QStringLiteral("thanks");
        },
        10000));
}

// While a password prompt of the desktop (the keyring's, polkit's, pinentry) is in front, nothing
// is typed: not the words of an ordinary dictation, nor those for a password field, nor words whose
// paste was still waiting when the prompt came up. They wait on the clipboard, marked for clipboard
// managers to keep no copy, and the user hears why. Words said to the prompt may be its password:
// they are kept nowhere.
TEST_F(Session, NothingIsTypedWhileAPasswordPromptIsInFront)
{
    FrontmostApplication::install(&frontmost);
    QStringList notices;
    SystemPaste::setNotice([&](const QString &title, const QString &body) { notices << title + u'\n' + body; });
    const std::unique_ptr<QStringList, void (*)(QStringList *)> restore(&notices, [](QStringList *) {
        SystemPaste::setNotice({});
        FrontmostApplication::install(nullptr);
    });
    // Marked secret unless the words were meant for an ordinary field, where they are history already.
    const auto expectWaitingOnTheClipboard = [&](const QString &text, bool markedSecret) {
        EXPECT_EQ(keys.posted, 0);
        EXPECT_EQ(clipboardText(), text);
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
                  markedSecret ? QByteArray("secret") : QByteArray());
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().contains(QStringLiteral("a password prompt is in front"))) << notices.first().toStdString();
        EXPECT_TRUE(notices.first().contains(QStringLiteral("on the clipboard"))) << notices.first().toStdString();
        EXPECT_FALSE(SystemPaste::keysUnderWay());
    };
    const App prompts[] = {
        {QStringLiteral("Gcr-prompter"), QStringLiteral("Gcr-prompter"), 4250, false},
        {QStringLiteral("Polkit-gnome-authentication-agent-1"), QStringLiteral("Polkit-gnome-authentication-agent-1"), 4251, false},
        {QStringLiteral("pinentry-qt"), QStringLiteral("pinentry-qt"), 4252, false},
    };
    const auto logSize = DictationLog::shared().entries().size();
    const auto wpmSize = WPMTracker::shared().entries().size();
    const auto historyBefore = ClipboardHistory::shared().entries();
    for (const App &prompt : prompts) {
        for (const bool intoPasswordField : {false, true}) {
            SCOPED_TRACE(prompt.name.toStdString() + (intoPasswordField ? " (a password field)" : ""));
            frontmost.app = prompt;
            keys.posted = 0;
            notices.clear();
            session.deliver(QStringLiteral(" open sesame "), 2.0, intoPasswordField);
            EventLoop::runFor(SystemPaste::restoreFallbackMs + 100);
            expectWaitingOnTheClipboard(QStringLiteral("open sesame"), true);
        }
    }
    EXPECT_EQ(DictationLog::shared().entries().size(), logSize);
    EXPECT_EQ(WPMTracker::shared().entries().size(), wpmSize);
    EXPECT_EQ(ClipboardHistory::shared().entries(), historyBefore);

    // The prompt comes up while the keys wait for the program in front to take note of the clipboard.
    for (const bool intoPasswordField : {false, true}) {
        SCOPED_TRACE(intoPasswordField ? "a password field" : "a text field");
        frontmost.app = App{QStringLiteral("Editor"), QStringLiteral("Editor"), 4242, false};
        keys.posted = 0;
        keys.knowsClipboard = false;
        notices.clear();
        session.deliver(QStringLiteral("meet me at noon"), 2.0, intoPasswordField);
        frontmost.app = prompts[0];
        keys.knowsClipboard = true;
        keys.ask();
        EventLoop::runFor(SystemPaste::restoreFallbackMs + 100);
        expectWaitingOnTheClipboard(QStringLiteral("meet me at noon"), intoPasswordField);
    }
}

TEST_F(Session, TextThatCleaningEmptiesGoesNowhere)
{
    frontmost.app = App{QStringLiteral("Editor"), QStringLiteral("Editor"), 4242, false};
    const auto logSize = DictationLog::shared().entries().size();
    const auto wpmSize = WPMTracker::shared().entries().size();
    session.deliver(QStringLiteral("scratch that"), 2.0);
    session.deliver(QString(), 2.0);
    EventLoop::runFor(50);
    EXPECT_EQ(keys.posted, 0);
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
    EXPECT_EQ(DictationLog::shared().entries().size(), logSize);
    EXPECT_EQ(WPMTracker::shared().entries().size(), wpmSize);
}

TEST_F(Session, PasteChainsRestoresAndRecords)
{
    ManualClock clock;
    SystemPaste::setClock(&clock);
    // The clock goes back however the test ends: a later test must not reach this one's clock.
    const std::unique_ptr<ManualClock, void (*)(ManualClock *)> restoreClock(&clock, [](ManualClock *) { SystemPaste::setClock(nullptr); });
    auto *image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9));
    image->setText(QStringLiteral("caption"));
    QGuiApplication::clipboard()->setMimeData(image);

    SystemPaste::type(QString(), true);
    EXPECT_EQ(keys.posted, 0);
    EXPECT_FALSE(SystemPaste::lastPasteAt());

    SystemPaste::type(QStringLiteral("first"), true);
    EXPECT_EQ(clipboardText(), QStringLiteral("first"));
    // The target reads at once, but the restore still waits for the minimum.
    keys.fetch();
    EventLoop::runFor(100);
    EXPECT_EQ(clipboardText(), QStringLiteral("first"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return clipboardText() == QStringLiteral("caption"); }, 10000));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), QByteArray("\x89PNG fake", 9));

    // The separator of a chained insert is a typed space: the clipboard and the history hold the
    // text as given.
    const struct {
        qint64 advanceMs;
        const char *text;
        bool spaceFirst;
    } chain[] = {
        {59'000, "second", true}, {1000, "9 lives", true}, {100, ", and", false},
        {100, "\nline", false},  {60'000, "fresh", false},
    };
    for (const auto &step : chain) {
        clock.advanceMs(step.advanceMs);
        SystemPaste::type(QString::fromUtf8(step.text), true);
        EXPECT_EQ(clipboardText(), QString::fromUtf8(step.text));
        EXPECT_EQ(keys.lastKeys.spaceFirst, step.spaceFirst) << step.text;
        keys.fetch();
        ASSERT_TRUE(EventLoop::runUntil([&] { return clipboardText() == QStringLiteral("caption"); }, 10000));
        EXPECT_EQ(ClipboardHistory::shared().entries().first().text, QString::fromUtf8(step.text));
    }
    // A target that never reads: the restore waits for the fallback.
    SystemPaste::type(QStringLiteral("unread"), true);
    EventLoop::runFor(SystemPaste::restoreMinimumMs + 200);
    EXPECT_EQ(clipboardText(), QStringLiteral("unread"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return clipboardText() == QStringLiteral("caption"); }, 5000));

    // Something copied after the paste is newer than the snapshot: it stays.
    SystemPaste::type(QStringLiteral("pasted"), true);
    keys.fetch();
    QGuiApplication::clipboard()->setText(QStringLiteral("copied later"));
    EventLoop::runFor(SystemPaste::restoreFallbackMs + 300);
    EXPECT_EQ(clipboardText(), QStringLiteral("copied later"));

    // An empty clipboard is not restored: the pasted text stays.
    QGuiApplication::clipboard()->clear();
    SystemPaste::type(QStringLiteral("stays"), true);
    EventLoop::runFor(SystemPaste::restoreFallbackMs + 300);
    EXPECT_EQ(clipboardText(), QStringLiteral("stays"));
}

// A chain of inserts goes on only in the program it started in: words for another program are no
// continuation (in a shell a leading space even keeps the command out of its history). Where the
// keys cannot type the space at once (the desktop's portal answers each key first), it is pasted
// with the words, and the clipboard and its history get the words alone.
TEST_F(Session, AChainGoesOnOnlyInTheProgramItStartedIn)
{
    FrontmostApplication::install(&frontmost);
    const std::unique_ptr<FakeFrontmostApplication, void (*)(FakeFrontmostApplication *)> uninstall(
        &frontmost, [](FakeFrontmostApplication *) { FrontmostApplication::install(nullptr); });
    const App writer{QStringLiteral("KWrite"), QStringLiteral("org.kde.kwrite"), 4301, false};
    const App terminal{QStringLiteral("Konsole"), QStringLiteral("org.kde.konsole"), 4302, false};
    const App otherWriter{QStringLiteral("KWrite"), QStringLiteral("org.kde.kwrite"), 4303, false};
    const struct {
        const char *name;
        App first;
        App second;
        bool spaceTyped;
        bool chained;
    } cases[] = {
        {"the same program", writer, writer, true, true},
        {"another program", writer, terminal, true, false},
        {"another window of the same kind", writer, otherWriter, true, false},
        {"the same program, keys that cannot type the space", terminal, terminal, false, true},
        {"another program, keys that cannot type the space", writer, terminal, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemPaste::setLastPasteAt(std::nullopt);
        keys.spaceTyped = c.spaceTyped;
        frontmost.app = c.first;
        SystemPaste::type(QStringLiteral("first words"), true);
        frontmost.app = c.second;
        SystemPaste::type(QStringLiteral("more words"), true);
        EXPECT_EQ(keys.lastKeys.spaceFirst, c.chained && c.spaceTyped);
        EXPECT_EQ(keys.pastedText, c.chained && !c.spaceTyped ? QStringLiteral(" more words") : QStringLiteral("more words"));
        EventLoop::runFor(50);
        EXPECT_EQ(ClipboardHistory::shared().entries().first().text, QStringLiteral("more words"));
    }
    keys.spaceTyped = true;
}

// Words that may be a password and were not typed (another window holds the keyboard, a password
// prompt is in front) wait on the clipboard for the time the notice gives; then what the user had
// copied comes back.
TEST_F(Session, HeldBackWordsForAPasswordLeaveTheClipboardAfterTheTimeTheNoticeGives)
{
    FrontmostApplication::install(&frontmost);
    QStringList notices;
    SystemPaste::setNotice([&](const QString &title, const QString &body) { notices << title + u'\n' + body; });
    SystemPaste::setSecretHoldForTests(2000);
    const auto restore = qScopeGuard([this] {
        SystemPaste::setNotice({});
        SystemPaste::setSecretHoldForTests(std::nullopt);
        FrontmostApplication::install(nullptr);
        keys.heldElsewhere = false;
    });
    const App browser{QStringLiteral("Chromium"), QStringLiteral("Chromium"), 4242, false};
    const App prompt{QStringLiteral("Gcr-prompter"), QStringLiteral("Gcr-prompter"), 4250, false};
    using Field = VoiceSession::Field;
    const struct {
        const char *name;
        App app;
        bool heldElsewhere;
        Field field;
        const char *why;
    } cases[] = {
        {"a password field, another window holds the keyboard", browser, true, Field::Password, "holds the keyboard"},
        {"an unread field, another window holds the keyboard", browser, true, Field::Unread, "holds the keyboard"},
        {"a password prompt in front", prompt, false, Field::Ordinary, "a password prompt is in front"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QStringLiteral("my own copy"));
        frontmost.app = c.app;
        keys.heldElsewhere = c.heldElsewhere;
        keys.posted = 0;
        notices.clear();
        session.deliver(QStringLiteral("hunter two"), 2.0, c.field);
        ASSERT_TRUE(EventLoop::runUntil([&] { return !notices.isEmpty(); }, 10000));
        EXPECT_TRUE(notices.first().contains(QLatin1String(c.why))) << notices.first().toStdString();
        EXPECT_TRUE(notices.first().contains(QStringLiteral("on the clipboard for 2 seconds"))) << notices.first().toStdString();
        EXPECT_EQ(keys.posted, 0);
        EXPECT_EQ(clipboardText(), QStringLiteral("hunter two"));
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        ASSERT_TRUE(EventLoop::runUntil([] { return clipboardText() == QStringLiteral("my own copy"); }, 2000 + 10000))
            << clipboardText().toStdString();
    }
}

// The space between two dictations follows the window: in a browser whose page cannot be read
// (its field is kept as a password's) as in any program; never before words for a known password
// field; never into another window, even of the same program; and never after words that went to
// the pill, whichever window it stood over.
TEST_F(Session, TheChainOfInsertsFollowsTheWindow)
{
    FrontmostApplication::install(&frontmost);
    const auto uninstall = qScopeGuard([] { FrontmostApplication::install(nullptr); });
    App editor{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), 4401, false};
    editor.window = 11;
    App editorsOtherWindow = editor;
    editorsOtherWindow.window = 12;
    App browser{QStringLiteral("Chromium"), QStringLiteral("Chromium"), 4402, false};
    browser.window = 21;
    using Field = VoiceSession::Field;
    enum class Into { Field, Pill };
    struct Insert {
        App app;
        Into into;
        Field field;
    };
    const struct {
        const char *name;
        Insert first;
        Insert second;
        bool spaced;
    } cases[] = {
        {"an editor, twice", {editor, Into::Field, Field::Ordinary}, {editor, Into::Field, Field::Ordinary}, true},
        {"an unread page, twice", {browser, Into::Field, Field::Unread}, {browser, Into::Field, Field::Unread}, true},
        {"a read field, then an unread one", {browser, Into::Field, Field::Ordinary}, {browser, Into::Field, Field::Unread}, true},
        {"an unread field, then a read one", {browser, Into::Field, Field::Unread}, {browser, Into::Field, Field::Ordinary}, true},
        {"a field, then a password field", {browser, Into::Field, Field::Ordinary}, {browser, Into::Field, Field::Password}, false},
        {"another window of the program", {editor, Into::Field, Field::Ordinary}, {editorsOtherWindow, Into::Field, Field::Ordinary}, false},
        {"another program", {editor, Into::Field, Field::Ordinary}, {browser, Into::Field, Field::Unread}, false},
        {"the pill over the editor, then the editor", {editor, Into::Pill, Field::Ordinary}, {editor, Into::Field, Field::Ordinary}, false},
    };
    const auto insert = [&](const Insert &step, const QString &words) {
        frontmost.app = step.app;
        pill.visible = pill.key = step.into == Into::Pill;
        session.deliver(words, 2.0, step.field);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemPaste::setLastPasteAt(std::nullopt);
        pill.appended.clear();
        keys.posted = 0;
        insert(c.first, QStringLiteral("first words"));
        insert(c.second, QStringLiteral("more words"));
        EXPECT_EQ(keys.posted, c.first.into == Into::Pill ? 1 : 2);
        EXPECT_EQ(keys.lastKeys.spaceFirst, c.spaced);
        EXPECT_EQ(pill.appended, c.first.into == Into::Pill ? QStringList{QStringLiteral("first words")} : QStringList{});
    }
    pill.visible = pill.key = false;
    // The restores of the pastes run out here, not in the next test's clipboard.
    EventLoop::runFor(SystemPaste::restoreFallbackMs + 100);
}

TEST_F(Session, ThePasteKeysFitTheWindowInFront)
{
    FrontmostApplication::install(&frontmost);
    const std::unique_ptr<FakeFrontmostApplication, void (*)(FakeFrontmostApplication *)> uninstall(
        &frontmost, [](FakeFrontmostApplication *) { FrontmostApplication::install(nullptr); });
    using Chord = PasteKeystroke::Chord;
    const struct {
        const char *windowClass;
        Chord chord;
    } cases[] = {
        {"Mousepad", Chord::ControlV},       {"firefox-esr", Chord::ControlV},  {"", Chord::ControlV},
        {"Lxterminal", Chord::ControlShiftV}, {"Xfce4-terminal", Chord::ControlShiftV},
        {"QTerminal", Chord::ControlShiftV}, {"org.gnome.Console", Chord::ControlShiftV},
        {"XTerm", Chord::ShiftInsert},        {"URxvt", Chord::ShiftInsert},      {"St", Chord::ShiftInsert},
        {"Some-Term", Chord::ShiftInsert}, // a terminal we do not know: the keys every one of them takes
        {"Emacs", Chord::ControlY},        // Ctrl+V is its page down
    };
    for (const auto &c : cases) {
        frontmost.app = App{QString::fromLatin1(c.windowClass), QString::fromLatin1(c.windowClass), 4242, false};
        QGuiApplication::clipboard()->setText(QStringLiteral("other"), QClipboard::Selection);
        const QString text = QStringLiteral("words for ") + QString::fromLatin1(c.windowClass);
        SystemPaste::type(text, false);
        EXPECT_EQ(keys.lastKeys.chord, c.chord) << c.windowClass;
        // Shift+Insert pastes the primary selection in the terminals that take it.
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection) == text, c.chord == Chord::ShiftInsert)
            << c.windowClass;
        EXPECT_EQ(clipboardText(), text);
    }
}

TEST_F(Session, AClipboardTakenOverBeforeThePasteIsTakenBackOnceThenTheUserIsTold)
{
    QStringList notices;
    SystemPaste::setNotice([&](const QString &title, const QString &body) { notices << title + u'\n' + body; });
    const std::unique_ptr<QStringList, void (*)(QStringList *)> noNotice(&notices, [](QStringList *) { SystemPaste::setNotice({}); });

    // Taken once: the text goes back on the clipboard and the keys follow.
    keys.takenOverChecks = 1;
    SystemPaste::type(QStringLiteral("taken back"), true);
    EXPECT_EQ(keys.posted, 0);
    ASSERT_TRUE(EventLoop::runUntil([&] { return keys.posted == 1; }));
    EXPECT_EQ(keys.catchUps, 1);
    EXPECT_EQ(clipboardText(), QStringLiteral("taken back"));
    EXPECT_TRUE(notices.isEmpty());

    // Taken twice: no keys (they would paste the other program's entry); the user hears where the
    // text is, and it is there.
    keys.takenOverChecks = 2;
    SystemPaste::type(QStringLiteral("kept away"), true);
    EventLoop::runFor(SystemPaste::ownershipRetryMs + 300);
    EXPECT_EQ(keys.posted, 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("clipboard history"))) << notices.first().toStdString();
    EXPECT_EQ(ClipboardHistory::shared().entries().first().text, QStringLiteral("kept away"));
}

TEST_F(Session, AnOldClearTimerLeavesANewRecordingAlone)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    LogCapture log;

    EventLoop::await(session.finishRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll VoiceSession: finishRecording ignored, state=idle")));

    // A tap: too short, the message shows and the session is idle again.
    EventLoop::await(session.startRecording());
    EXPECT_EQ(pill.model()->voiceState(), VoiceUIState::recording());
    EventLoop::runFor(200);
    EventLoop::await(session.finishRecording());
    EXPECT_EQ(session.state(), VoiceSession::State{});
    EXPECT_EQ(pill.model()->voiceState(), VoiceUIState::error(VoiceSession::tooShortMessage));

    // A new recording within the 6 s keeps its state when the old timer fires.
    EventLoop::await(session.startRecording());
    EXPECT_EQ(pill.model()->voiceState(), VoiceUIState::recording());
    EventLoop::runFor(VoiceSession::errorClearMs + 500);
    EXPECT_EQ(pill.model()->voiceState(), VoiceUIState::recording());
    EventLoop::await(session.startRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll VoiceSession: startRecording ignored, already recording")));
    session.capture()->stop();
}

// Ctrl+Alt+T opens a terminal on many desktops: the chord followed by a key is that shortcut,
// so what its press started is dropped and nothing reaches the pill or the application.
TEST_F(Session, AChordThatGoesOnIntoAShortcutDeliversNothing)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    LogCapture log;
    auto send = [&](const char *script) {
        for (const KeyEvent &event : KeyScript::parse(QString::fromLatin1(script)))
            keySource.send(event);
    };
    auto recording = [&] { return session.capture()->recorder() && session.capture()->recorder()->isRecording(); };
    send("+ctrlL +optL");
    ASSERT_TRUE(EventLoop::runUntil([&] { return recording(); }));
    EventLoop::runFor(700);
    send("letter");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !recording(); }));
    send("letterUp -optL -ctrlL");
    EventLoop::runFor(300);
    EXPECT_EQ(session.state(), VoiceSession::State{});
    EXPECT_EQ(pill.model()->voiceState(), VoiceUIState::idle());
    EXPECT_TRUE(pill.submittedTexts().isEmpty());
    EXPECT_EQ(keys.posted, 0);
    EXPECT_FALSE(log.contains(QStringLiteral("Brenvoll VoiceSession: finishRecording → transcribing")));
}

TEST_F(Session, APressDuringATranscriptionGetsItsOwnRelease)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    auto script = std::make_shared<FakeSpeechEngine::Script>();
    script->results = {{QStringLiteral("Overlapping words")}};
    script->holdMs = 1500;
    SpeechEngine::setDefaultFactory([script] { return std::make_unique<FakeSpeechEngine>(script); });
    FakePillPresenter quietPill;
    VoiceSession overlapping(&quietPill, quietPill.model(), nullptr, {nullptr, &frontmost});
    EventLoop::await(overlapping.localWhisper()->ensureLoaded());

    EventLoop::await(overlapping.startRecording());
    EventLoop::runFor(800);
    auto first = overlapping.finishRecording();
    ASSERT_EQ(overlapping.state().kind, VoiceSession::State::Kind::Transcribing);

    // Pressed again while the first clip is being transcribed.
    EventLoop::await(overlapping.startRecording());
    ASSERT_TRUE(EventLoop::runUntil([&] { return quietPill.submittedTexts().size() == 1; }, 10000));
    // The older result is delivered but leaves the newer recording's state alone.
    EXPECT_EQ(overlapping.state().kind, VoiceSession::State::Kind::Recording);
    EXPECT_EQ(quietPill.model()->voiceState(), VoiceUIState::recording());

    EventLoop::runFor(800);
    EventLoop::await(overlapping.finishRecording(), 20000);
    EXPECT_FALSE(overlapping.capture()->recorder() && overlapping.capture()->recorder()->isRecording());
    EXPECT_EQ(quietPill.submittedTexts().size(), 2);
    EXPECT_EQ(overlapping.state(), VoiceSession::State{});
    EXPECT_EQ(quietPill.model()->voiceState(), VoiceUIState::idle());
    SpeechEngine::setDefaultFactory(nullptr);
}

TEST_F(Session, TheLogGetsTheLengthOfADictationNotItsWords)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    const QString words = QStringLiteral("my password is hunter2");
    auto script = std::make_shared<FakeSpeechEngine::Script>();
    script->results = {{words}};
    SpeechEngine::setDefaultFactory([script] { return std::make_unique<FakeSpeechEngine>(script); });
    FakePillPresenter quietPill;
    VoiceSession dictation(&quietPill, quietPill.model(), nullptr, {nullptr, &frontmost});
    EventLoop::await(dictation.localWhisper()->ensureLoaded());

    LogCapture log;
    EventLoop::await(dictation.startRecording());
    EventLoop::runFor(800);
    EventLoop::await(dictation.finishRecording(), 20000);
    ASSERT_EQ(quietPill.submittedTexts().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll VoiceSession: whisper transcript len=%1").arg(words.size())));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    SpeechEngine::setDefaultFactory(nullptr);
}

TEST_F(Session, AModelThatFailedAtLaunchIsFetchedByALaterDictation)
{
    QTemporaryDir cache;
    const QByteArray homeCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    FakeModelHub hub; // offline at launch: it has no model yet
    qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
    const QString repository = QStringLiteral("someone/whisper-forced");
    qputenv("PARLUNE_WHISPER_MODEL", repository.toUtf8());
    SpeechEngine::setDefaultFactory([] { return std::make_unique<WhisperSpeechEngine>(); });
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    FakePillPresenter quietPill;
    VoiceSession dictation(&quietPill, quietPill.model(), nullptr, {nullptr, &frontmost});
    LocalWhisperClient &whisper = *dictation.localWhisper();
    EventLoop::await(whisper.ensureLoaded(), 60000);
    ASSERT_EQ(whisper.status().kind, LocalWhisperClient::Status::Kind::Failed);

    // Back online, but within the wait after the failure: a press does not ask the hub.
    hub.addCheckpoint(repository, WhisperCheckpoints::checkpoint(QStringLiteral("forced")));
    const qsizetype asked = hub.requests.size();
    auto press = [&] {
        EventLoop::await(dictation.startRecording());
        EXPECT_TRUE(EventLoop::runUntil([&] { return whisper.status().kind != LocalWhisperClient::Status::Kind::Loading; }, 120000));
        dictation.capture()->stop();
        EventLoop::await(dictation.finishRecording());
    };
    press();
    EXPECT_EQ(whisper.status().kind, LocalWhisperClient::Status::Kind::Failed);
    EXPECT_EQ(hub.requests.size(), asked);

    // Once the wait is over, the next press fetches and loads the model.
    const QString marker = QDir(ModelHubDownloader::cacheRoot()).filePath(repository + QStringLiteral("/.last-failure.json"));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    record[QStringLiteral("failedAt")] = QDateTime::currentDateTimeUtc().addSecs(-31 * 60).toString(Qt::ISODate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(record).toJson());
    file.close();
    press();
    EXPECT_EQ(whisper.status().kind, LocalWhisperClient::Status::Kind::Ready) << whisper.statusText().toStdString();
    EXPECT_GT(hub.requests.size(), asked);

    SpeechEngine::setDefaultFactory(nullptr);
    qunsetenv("PARLUNE_MODEL_HUB_URL");
    qunsetenv("PARLUNE_WHISPER_MODEL");
    qputenv("XDG_CACHE_HOME", homeCache);
}

// Without the on-device model, a sentence spoken into the microphone is heard by the simpler
// recogniser: its model loads while the user speaks (not after the release), one attempt hears
// the clip, and the user is told once, in one plain sentence, what happened and what to do.
TEST_F(Session, WithoutTheModelTheSimplerRecogniserHearsTheDictationAndSaysSoPlainly)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    if (!PocketSphinxDecoder::modelFilesPresent())
        GTEST_SKIP() << "no PocketSphinx model installed";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(SpeechClip::make(QStringLiteral("I would like to order a pizza with cheese"), clip));
    MissingSpeechModel missing;
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    AppleSpeechClient::resetAuthorizationForTesting();
    auto recogniser = std::make_shared<PocketSphinxRecognizer::Service>();
    SpeechRecognizer::setSharedService(recogniser);
    SpeechEngine::setDefaultFactory([] { return std::make_unique<WhisperSpeechEngine>(); });
    const auto restore = qScopeGuard([] {
        SpeechEngine::setDefaultFactory(nullptr);
        SpeechRecognizer::setSharedService(nullptr);
    });
    FakePillPresenter quietPill;
    VoiceSession dictation(&quietPill, quietPill.model(), nullptr, {nullptr, &frontmost});
    EventLoop::await(dictation.localWhisper()->ensureLoaded(), 60000);
    ASSERT_EQ(dictation.localWhisper()->status().kind, LocalWhisperClient::Status::Kind::Failed);
    QList<VoiceSession::Notice> told;
    QObject::connect(&dictation, &VoiceSession::dictatedWithoutModel, [&](const VoiceSession::Notice &notice) { told << notice; });
    LogCapture log;

    EventLoop::await(dictation.startRecording());
    EXPECT_TRUE(EventLoop::runUntil([&] { return recogniser->holdsModels(); }, 60000))
        << "the recogniser's model waited for the release";
    ASSERT_TRUE(runTool(QStringLiteral("paplay"), {clip}, 60000));
    EventLoop::runFor(400);
    EventLoop::await(dictation.finishRecording(), 120000);

    ASSERT_EQ(quietPill.submittedTexts().size(), 1) << log.lines().join(u'\n').toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(quietPill.submittedTexts().first(), keyWords), 2) << quietPill.submittedTexts().first().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Brenvoll AppleSpeech: 30s safety net cancel")));
    EXPECT_TRUE(log.startingWith(QStringLiteral("Brenvoll AppleSpeech: first attempt failed")).isEmpty());

    ASSERT_EQ(told.size(), 1);
    const QString body = told.first().body;
    // One sentence, in words: no repository, no bracketed error, no time stamp.
    EXPECT_EQ(body.count(QRegularExpression(QStringLiteral("[.!?](\\s|$)"))), 1) << body.toStdString();
    for (const char *detail : {"openai", "whisper-large", "config.json", "tried again after", "("})
        EXPECT_FALSE(body.contains(QString::fromUtf8(detail))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("could not download its speech model"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("check the internet connection"))) << body.toStdString();
}
