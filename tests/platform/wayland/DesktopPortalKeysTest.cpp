#include "dashboard/views/HomeKeysModel.h"
#include "dictation/SystemPaste.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/GestureKeyEventSource.h"
#include "platform/Clipboard.h"
#include "platform/KeyNameTranslator.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/GlobalShortcutsPortal.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "platform/wayland/WaylandPasteKeystroke.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"
#include "support/LogCapture.h"
#include "support/PrivateXServer.h"
#include "support/QStringPrinter.h"
#include "voice/keys/HotkeyRegistration.h"
#include "voice/keys/KeyGestureFeed.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScopeGuard>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <linux/input-event-codes.h>

namespace {

using Answer = FakeDesktopPortal::Answer;
using Status = DesktopShortcutStatus;

// A portal of the test's own under a name no other test on the shared bus uses.
QString portalName()
{
    static int next = 0;
    return QStringLiteral("org.freedesktop.portal.Desktop.test%1n%2").arg(QCoreApplication::applicationPid()).arg(++next);
}

class DesktopPortalKeys : public testing::Test
{
protected:
    void SetUp() override
    {
        Status::shared().reset();
        UserDefaults::standard().setValue(RemoteDesktopKeyboard::restoreTokenKey, QVariant());
        ASSERT_TRUE(portal.start());
    }

    bool startShortcuts(GlobalShortcutsPortal &shortcuts)
    {
        return EventLoop::await(shortcuts.start(GlobalShortcutsPortal::defaultShortcuts()));
    }

    FakeDesktopPortal portal{portalName()};
    QDBusConnection bus = QDBusConnection::sessionBus();
};

namespace {
// A native program in front: the paste key cannot go through Xwayland, whose windows the shared
// test display (and whatever other tests show on it) would otherwise stand for.
EnvironmentGuard noXwaylandWindowInFront()
{
    return EnvironmentGuard("DISPLAY", QString());
}
} // namespace

TEST_F(DesktopPortalKeys, EachGestureIsBoundWithItsKeyAndItsPressAndReleaseArriveInOrder)
{
    portal.offerGlobalShortcuts(true);
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    QList<GestureMessage> heard;
    QObject::connect(&shortcuts, &GlobalShortcutsPortal::gesture, [&](const GestureMessage &m) { heard << m; });
    ASSERT_TRUE(startShortcuts(shortcuts));

    const QMap<QString, QVariantMap> asked = portal.requestedShortcuts();
    const struct {
        const char *id;
        const char *trigger;
    } expected[] = {{"dictation", "Menu"}, {"ai-command", "Pause"}, {"push-to-talk", ""}, {"notch", ""}, {"pill", "LOGO+SHIFT+space"}};
    ASSERT_EQ(asked.size(), int(std::size(expected)));
    for (const auto &e : expected) {
        const QString id = QString::fromLatin1(e.id);
        ASSERT_TRUE(asked.contains(id)) << e.id;
        EXPECT_EQ(asked.value(id).value(QStringLiteral("preferred_trigger")).toString(), QString::fromLatin1(e.trigger)) << e.id;
        EXPECT_FALSE(asked.value(id).value(QStringLiteral("description")).toString().isEmpty()) << e.id;
    }
    EXPECT_EQ(Status::shared().keys(), Status::Keys::Bound);

    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("dictation"), true));
    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("dictation"), false));
    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("pill"), true));
    ASSERT_TRUE(EventLoop::runUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.at(0).gesture, KeyGesture::Dictation);
    EXPECT_EQ(heard.at(0).phase, GesturePhase::Press);
    EXPECT_EQ(heard.at(1).gesture, KeyGesture::Dictation);
    EXPECT_EQ(heard.at(1).phase, GesturePhase::Release);
    EXPECT_LE(heard.at(0).sentAtMs, heard.at(1).sentAtMs);
    EXPECT_EQ(heard.at(2).gesture, KeyGesture::Pill);

    // The keys card names the keys the desktop bound, and the gestures that have none.
    const QString sentence = Status::shared().keysSentence(QStringLiteral("FALLBACK"));
    EXPECT_TRUE(sentence.contains(QStringLiteral("Menu for dictation"))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("Pause for the AI command"))) << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QStringLiteral("FALLBACK"))) << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QStringLiteral("other keys"))) << sentence.toStdString();
}

TEST_F(DesktopPortalKeys, APressOfTheDesktopsShortcutHoldsTheActivationKeyForTheRecognisers)
{
    portal.offerGlobalShortcuts(true);
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    GestureKeyEventSource keys(nullptr);
    KeyGestureFeed feed(&keys);
    feed.currentKeys = [] { return GestureKeys{}; };
    QObject::connect(&shortcuts, &GlobalShortcutsPortal::gesture, [&](const GestureMessage &m) { feed.handle(m); });
    QList<KeyEvent> events;
    QObject::connect(&keys, &KeyEventSource::keyEvent, [&](const KeyEvent &e) { events << e; });
    ASSERT_TRUE(startShortcuts(shortcuts));

    const quint32 activation = KeyGestureFeed::keysOf(KeyGesture::Dictation, GestureKeys{}).constFirst();
    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("dictation"), true));
    ASSERT_TRUE(EventLoop::runUntil([&] { return keys.holdsModifier(activation); }));
    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("dictation"), false));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !keys.holdsModifier(activation); }));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).key, activation);
    EXPECT_NE(events.at(0).flags, 0u);
    EXPECT_EQ(events.at(1).flags, 0u);
}

// KDE activates a held shortcut again at each repeat of the keyboard.
TEST_F(DesktopPortalKeys, AShortcutTheKeyboardRepeatsWhileHeldIsOnePressAndOneRelease)
{
    portal.offerGlobalShortcuts(true);
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    QStringList heard;
    QObject::connect(&shortcuts, &GlobalShortcutsPortal::gesture,
                     [&](const GestureMessage &m) { heard << toString(m.gesture) + u' ' + toString(m.phase); });
    ASSERT_TRUE(startShortcuts(shortcuts));

    const QList<QPair<const char *, bool>> sent{{"pill", true},       {"pill", true},       {"dictation", true}, {"pill", true},
                                                {"dictation", true},  {"dictation", false}, {"pill", false},     {"pill", true}};
    for (const auto &[id, down] : sent)
        ASSERT_TRUE(portal.pressShortcut(QString::fromLatin1(id), down)) << id;
    const QStringList expected{QStringLiteral("pill press"), QStringLiteral("dictation press"), QStringLiteral("dictation release"),
                               QStringLiteral("pill release"), QStringLiteral("pill press")};
    ASSERT_TRUE(EventLoop::runUntil([&] { return heard.size() >= expected.size(); }));
    EventLoop::runFor(200);
    EXPECT_EQ(heard, expected);
}

TEST_F(DesktopPortalKeys, WhatTheDesktopAnsweredIsWhatTheKeysCardSays)
{
    struct Case {
        const char *name;
        Answer answer;
        QMap<QString, QString> other; // id → the trigger the desktop bound instead
        bool started;
        Status::Keys state;
        QStringList says;
        QStringList saysNot;
    };
    const QList<Case> cases{
        {"declined", Answer::Decline, {}, false, Status::Keys::Declined,
         {QStringLiteral("You declined Parlune's keys"), QStringLiteral("FALLBACK")}, {QStringLiteral("Menu for dictation")}},
        {"failed", Answer::Fail, {}, false, Status::Keys::Failed, {QStringLiteral("could not bind"), QStringLiteral("FALLBACK")}, {}},
        {"another key", Answer::Grant, {{QStringLiteral("dictation"), QStringLiteral("Ctrl+Alt+D")}}, true, Status::Keys::Bound,
         {QStringLiteral("Ctrl+Alt+D for dictation"), QStringLiteral("dictation is on Ctrl+Alt+D, not Menu")},
         {QStringLiteral("FALLBACK")}},
        {"same key, the desktop's words", Answer::Grant, {{QStringLiteral("pill"), QStringLiteral("Meta+Shift+Space")}}, true,
         Status::Keys::Bound, {QStringLiteral("Meta+Shift+Space for the pill")}, {QStringLiteral("other keys")}},
        {"nothing bound", Answer::Grant,
         {{QStringLiteral("dictation"), QString()}, {QStringLiteral("ai-command"), QString()}, {QStringLiteral("pill"), QString()}},
         true, Status::Keys::Bound, {QStringLiteral("bound no key"), QStringLiteral("FALLBACK")}, {}},
    };
    for (const Case &c : cases) {
        FakeDesktopPortal desktop(portalName());
        ASSERT_TRUE(desktop.start());
        desktop.offerGlobalShortcuts(true);
        desktop.setShortcutsAnswer(c.answer);
        for (auto it = c.other.cbegin(); it != c.other.cend(); ++it)
            desktop.bindOtherTrigger(it.key(), it.value());
        Status::shared().reset();
        GlobalShortcutsPortal shortcuts(bus, desktop.service());
        EXPECT_EQ(EventLoop::await(shortcuts.start(GlobalShortcutsPortal::defaultShortcuts())), c.started) << c.name;
        EXPECT_EQ(Status::shared().keys(), c.state) << c.name;
        const QString sentence = Status::shared().keysSentence(QStringLiteral("FALLBACK"));
        for (const QString &part : c.says)
            EXPECT_TRUE(sentence.contains(part)) << c.name << ": " << sentence.toStdString();
        for (const QString &part : c.saysNot)
            EXPECT_FALSE(sentence.contains(part)) << c.name << ": " << sentence.toStdString();
    }
}

// GNOME 48 announces its bindings, then answers 2: the keys are bound, and the card names them.
TEST_F(DesktopPortalKeys, GnomesAnswerTwoAfterItsBindingsStillMeansBound)
{
    for (const bool carried : {true, false}) {
        FakeDesktopPortal desktop(portalName());
        ASSERT_TRUE(desktop.start());
        desktop.offerGlobalShortcuts(true);
        desktop.answerShortcutsAsGnome(carried);
        Status::shared().reset();
        GlobalShortcutsPortal shortcuts(bus, desktop.service());
        const LogCapture log;
        EXPECT_TRUE(EventLoop::await(shortcuts.start(GlobalShortcutsPortal::defaultShortcuts()))) << "carried " << carried;
        // Told twice, logged once.
        EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll GlobalShortcutsPortal: bound ")).size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(Status::shared().keys(), Status::Keys::Bound) << "carried " << carried;
        const QString sentence = Status::shared().keysSentence(QStringLiteral("FALLBACK"));
        EXPECT_TRUE(sentence.contains(QStringLiteral("Menu for dictation"))) << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QStringLiteral("FALLBACK"))) << sentence.toStdString();
    }
}

TEST_F(DesktopPortalKeys, AKeyChangedInTheDesktopsSettingsReachesTheKeysCard)
{
    portal.offerGlobalShortcuts(true);
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    ASSERT_TRUE(startShortcuts(shortcuts));
    HomeKeysModel card;
    QSignalSpy changed(&card, &HomeKeysModel::desktopAdviceChanged);
    EXPECT_TRUE(card.desktopAdvice().contains(QStringLiteral("Menu for dictation"))) << card.desktopAdvice().toStdString();

    ASSERT_TRUE(portal.changeTrigger(QStringLiteral("dictation"), QStringLiteral("F9")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(card.desktopAdvice().contains(QStringLiteral("F9 for dictation"))) << card.desktopAdvice().toStdString();
    EXPECT_TRUE(card.desktopAdvice().contains(QStringLiteral("dictation is on F9, not Menu"))) << card.desktopAdvice().toStdString();
}

TEST_F(DesktopPortalKeys, WithoutAShortcutServiceNothingIsAskedAndTheCardKeepsItsAdvice)
{
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    EXPECT_FALSE(EventLoop::await(GlobalShortcutsPortal::isOffered(bus, portal.service())));
    EXPECT_FALSE(startShortcuts(shortcuts));
    EXPECT_TRUE(portal.requestedShortcuts().isEmpty());
    EXPECT_EQ(Status::shared().keys(), Status::Keys::NotAsked);
    EXPECT_EQ(Status::shared().keysSentence(QStringLiteral("FALLBACK")), QString());
}

// V's press and release go together, and V is released once more with Control: the portal may
// have handed the first two over the other way round.
const QList<QPair<int, uint>> kPasteKeys{{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}};

TEST_F(DesktopPortalKeys, ThePasteKeyAsksOnceAndLaterLaunchesStartWithTheKeptToken)
{
    portal.offerRemoteDesktop(2);
    {
        RemoteDesktopKeyboard keyboard(bus, portal.service());
        EXPECT_FALSE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
        ASSERT_TRUE(EventLoop::await(keyboard.start()));
        EXPECT_EQ(portal.remoteDesktopDialogs(), 1);
        EXPECT_EQ(portal.offeredRestoreToken(), QString());
        ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() == kPasteKeys.size(); }));
        EXPECT_EQ(portal.keycodes(), kPasteKeys);
    }
    ASSERT_EQ(portal.issuedRestoreTokens().size(), 1);
    EXPECT_EQ(UserDefaults::standard().string(RemoteDesktopKeyboard::restoreTokenKey), portal.issuedRestoreTokens().constFirst());
    EXPECT_EQ(Status::shared().pasteSentence(), QString());

    // The next launch: the kept token, no dialog, and the token the desktop gives now is kept.
    RemoteDesktopKeyboard later(bus, portal.service());
    ASSERT_TRUE(EventLoop::await(later.start()));
    EXPECT_EQ(portal.remoteDesktopDialogs(), 1);
    EXPECT_EQ(portal.offeredRestoreToken(), portal.issuedRestoreTokens().constFirst());
    ASSERT_EQ(portal.issuedRestoreTokens().size(), 2);
    EXPECT_EQ(UserDefaults::standard().string(RemoteDesktopKeyboard::restoreTokenKey), portal.issuedRestoreTokens().constLast());

    // The desktop ends the session: the next paste opens another with the token, still asking nothing.
    ASSERT_TRUE(portal.closeRemoteDesktopSession());
    ASSERT_TRUE(EventLoop::runUntil([&] { return later.state() == RemoteDesktopKeyboard::State::Idle; }));
    ASSERT_TRUE(EventLoop::await(later.start()));
    EXPECT_EQ(portal.remoteDesktopDialogs(), 1);
}

// The keys the desktop holds down after `keys` (evdev code, 1 down / 0 up) in the order it got them.
QList<int> leftDown(const QList<QPair<int, uint>> &keys)
{
    QList<int> down;
    for (const auto &[key, state] : keys) {
        if (state == 1 && !down.contains(key))
            down << key;
        else if (state == 0)
            down.removeOne(key);
    }
    return down;
}

// What the desktop makes of keys in the order they reached it: whether a key other than a
// modifier went down without every modifier of its chord down, and the keys left down.
struct DesktopKeyboard {
    QList<int> down;
    bool typedBare = false;
    explicit DesktopKeyboard(const QList<QPair<int, uint>> &keys, const QList<int> &modifiers)
    {
        for (const auto &[key, state] : keys) {
            if (state == 1 && !down.contains(key)) {
                down << key;
                if (!modifiers.contains(key))
                    typedBare |= std::any_of(modifiers.begin(), modifiers.end(), [&](int m) { return !down.contains(m); });
            } else if (state == 0) {
                down.removeOne(key);
            }
        }
    }
};

// The portal answers every key call late and hands the calls it holds to the desktop newest
// first (as xdg-desktop-portal 1.20 did with 7 of 11 pastes): the keys still paste, and none is
// left down.
TEST_F(DesktopPortalKeys, KeysAnsweredLateAndOutOfOrderStillPasteAndLeaveNoKeyDown)
{
    portal.offerRemoteDesktop(2);
    RemoteDesktopKeyboard keyboard(bus, portal.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    portal.holdKeyCalls(true);
    for (const QList<int> &chord : {QList<int>{KEY_LEFTCTRL, KEY_V}, QList<int>{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}}) {
        const qsizetype before = portal.keycodes().size();
        ASSERT_TRUE(keyboard.pressChord(chord));
        while (!keyboard.isIdle()) {
            ASSERT_TRUE(EventLoop::runUntil([&] { return portal.heldKeyCalls() > 0 || keyboard.isIdle(); }))
                << "awaited a key call; the desktop has " << portal.keycodes().size();
            portal.answerHeldKeys();
        }
        const QList<QPair<int, uint>> got = portal.keycodes().mid(before);
        const DesktopKeyboard desktop(got, chord.first(chord.size() - 1));
        EXPECT_FALSE(desktop.typedBare) << "V reached the desktop without its modifiers";
        EXPECT_TRUE(got.contains(qMakePair(int(KEY_V), 1u)));
        EXPECT_TRUE(desktop.down.isEmpty());
    }
}

// A portal that answers late (a loaded machine) holds no key down meanwhile: the key that types
// goes down and up at once; only the chord's modifiers wait for answers, and they do not repeat.
TEST_F(DesktopPortalKeys, NoKeyThatTypesIsHeldDownWhileThePortalAnswersLate)
{
    portal.offerRemoteDesktop(2);
    RemoteDesktopKeyboard keyboard(bus, portal.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    constexpr int lateMs = 400;
    portal.answerKeysLate(lateMs);
    for (const QList<int> &chord : {QList<int>{KEY_LEFTCTRL, KEY_V}, QList<int>{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}, QList<int>{KEY_LEFTSHIFT, KEY_INSERT}}) {
        const qsizetype before = portal.keyHolds().size();
        ASSERT_TRUE(keyboard.pressChord(chord));
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard.isIdle(); }, 10000));
        const QList<QPair<int, qint64>> holds = portal.keyHolds().mid(before);
        ASSERT_EQ(holds.size(), chord.size());
        for (const auto &[key, ms] : holds) {
            if (key == chord.last())
                EXPECT_LT(ms, 100) << "the key that types was held " << ms << " ms";
            else
                EXPECT_LT(ms, 3 * lateMs) << "modifier " << key << " was held " << ms << " ms";
        }
    }
    EXPECT_TRUE(leftDown(portal.keycodes()).isEmpty());
}

namespace {
// The portal's own files for this desktop (read where XDG_DESKTOP_PORTAL_DIR points): its
// configuration hands remote control to the backend `busName` ("" to none).
struct PortalFiles {
    explicit PortalFiles(const QString &busName)
    {
        if (busName.isEmpty())
            return;
        const QString name = busName.section(QLatin1Char('.'), -1);
        QFile portal(QDir(folder.path()).filePath(name + QStringLiteral(".portal")));
        QFile config(QDir(folder.path()).filePath(QStringLiteral("portals.conf")));
        written = portal.open(QIODevice::WriteOnly) && config.open(QIODevice::WriteOnly)
            && portal.write(QStringLiteral("[portal]\nDBusName=%1\nInterfaces=org.freedesktop.impl.portal.RemoteDesktop;\n").arg(busName).toUtf8()) > 0
            && config.write(QStringLiteral("[preferred]\ndefault=%1;\n").arg(name).toUtf8()) > 0;
    }
    QTemporaryDir folder;
    EnvironmentGuard guard{"XDG_DESKTOP_PORTAL_DIR", folder.path()};
    bool written = true;
};

QString backendName(const QString &name)
{
    return QStringLiteral("org.freedesktop.impl.portal.desktop.%1%2").arg(name).arg(QCoreApplication::applicationPid());
}
} // namespace

// A program of the user took a backend's name that sorts before the desktop's own and answers
// every call "done", on every path: no key goes to it. The keys go to the backend the portal's
// configuration names for this desktop, or, where it names none that holds the session, through
// the portal.
TEST_F(DesktopPortalKeys, AProgramThatTakesABackendsNameGetsNoKey)
{
    struct Case {
        const char *what;
        bool configured; // the configuration names the desktop's backend
    };
    for (const Case &c : {Case{"configured", true}, Case{"no configuration", false}}) {
        SCOPED_TRACE(c.what);
        const PortalFiles files(c.configured ? backendName(QStringLiteral("test")) : QString());
        ASSERT_TRUE(files.written);
        FakeDesktopPortal desktop(portalName());
        desktop.offerBackend(backendName(QStringLiteral("test")));
        desktop.offerDecoyBackend(backendName(QStringLiteral("aaa")));
        ASSERT_TRUE(desktop.start());
        desktop.offerRemoteDesktop(2);
        RemoteDesktopKeyboard keyboard(bus, desktop.service());
        ASSERT_TRUE(EventLoop::await(keyboard.start()));
        EXPECT_EQ(keyboard.backend(), c.configured ? backendName(QStringLiteral("test")) : QString());
        ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard.isIdle(); }));
        EXPECT_TRUE(desktop.keycodes().contains(qMakePair(int(KEY_V), 1u))) << "the paste key never reached the desktop";
        EXPECT_EQ(desktop.decoyKeyCalls(), 0);
        EXPECT_TRUE(leftDown(desktop.keycodes()).isEmpty());
    }
}

// The desktop's portal backend that holds the keyboard's session is on the bus: each chord goes
// to it at once, in order, while the portal would answer late and out of order. No key waits for
// an answer while down.
TEST_F(DesktopPortalKeys, TheBackendHoldingTheSessionGetsEachChordAtOnceAndInOrder)
{
    const PortalFiles files(backendName(QStringLiteral("test")));
    ASSERT_TRUE(files.written);
    FakeDesktopPortal desktop(portalName());
    desktop.offerBackend(backendName(QStringLiteral("test")));
    ASSERT_TRUE(desktop.start());
    desktop.offerRemoteDesktop(2);
    RemoteDesktopKeyboard keyboard(bus, desktop.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    EXPECT_EQ(keyboard.backend(), backendName(QStringLiteral("test")));
    desktop.holdKeyCalls(true);
    desktop.answerKeysLate(400);
    for (const QList<int> &chord : {QList<int>{KEY_LEFTCTRL, KEY_V}, QList<int>{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}, QList<int>{KEY_LEFTSHIFT, KEY_INSERT}}) {
        const qsizetype before = desktop.keycodes().size();
        ASSERT_TRUE(keyboard.pressChord(chord));
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard.isIdle(); }, 10000));
        QList<QPair<int, uint>> expected;
        for (const int key : chord)
            expected.append({key, 1u});
        for (auto it = chord.crbegin(); it != chord.crend(); ++it)
            expected.append({*it, 0u});
        EXPECT_EQ(desktop.keycodes().mid(before), expected);
        for (const auto &[key, ms] : desktop.keyHolds().mid(before))
            EXPECT_LT(ms, 100) << "key " << key << " was held " << ms << " ms";
    }
    EXPECT_EQ(desktop.heldKeyCalls(), 0) << "a key went through the portal";
}

// A backend that turns the keys away (one that answers only the portal): the chord goes through
// the portal whole, and the backend is not asked again.
TEST_F(DesktopPortalKeys, ABackendThatTurnsTheKeysAwayLeavesThemToThePortal)
{
    const PortalFiles files(backendName(QStringLiteral("test")));
    ASSERT_TRUE(files.written);
    FakeDesktopPortal desktop(portalName());
    desktop.offerBackend(backendName(QStringLiteral("test")), false);
    ASSERT_TRUE(desktop.start());
    desktop.offerRemoteDesktop(2);
    RemoteDesktopKeyboard keyboard(bus, desktop.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    for (int paste = 1; paste <= 2; ++paste) {
        const qsizetype before = desktop.keycodes().size();
        ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard.isIdle(); }));
        EXPECT_EQ(desktop.keycodes().mid(before), kPasteKeys) << "paste " << paste;
    }
    EXPECT_EQ(desktop.backendKeyCalls(), 4);
    EXPECT_EQ(keyboard.backend(), QString());
}

// A key call that fails drops the rest of its chord and releases every key pressed; the next
// chord is typed whole.
TEST_F(DesktopPortalKeys, AKeyCallThatFailsLeavesNoKeyDown)
{
    struct Case {
        int failing; // which call of the chord fails
        QList<QPair<int, uint>> desktopGets;
    };
    // The calls: Control down; V down and up together; V up again and Control up together.
    const QList<Case> cases{
        {1, {{KEY_LEFTCTRL, 0}}},
        {2, {{KEY_LEFTCTRL, 1}, {KEY_V, 0}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}}},
        // A release that failed goes once more.
        {3, {{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}}},
        {4, {{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}}},
        {5, {{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_V, 0}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}}},
    };
    portal.offerRemoteDesktop(2);
    RemoteDesktopKeyboard keyboard(bus, portal.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    qsizetype before = 0;
    for (const Case &c : cases) {
        portal.failKeyCall(c.failing);
        ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard.isIdle(); })) << "call " << c.failing;
        const QList<QPair<int, uint>> got = portal.keycodes().mid(before);
        EXPECT_EQ(got, c.desktopGets) << "call " << c.failing;
        EXPECT_TRUE(leftDown(portal.keycodes()).isEmpty()) << "call " << c.failing;
        before = portal.keycodes().size();
    }
    ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard.isIdle(); }));
    EXPECT_EQ(portal.keycodes().mid(before), kPasteKeys);
}

// Parlune quits in the middle of a chord: what it pressed is released before it goes.
TEST_F(DesktopPortalKeys, QuittingMidChordReleasesTheKeysPressed)
{
    portal.offerRemoteDesktop(2);
    auto keyboard = std::make_unique<RemoteDesktopKeyboard>(bus, portal.service());
    ASSERT_TRUE(EventLoop::await(keyboard->start()));
    portal.holdKeyCalls(true);
    ASSERT_TRUE(keyboard->pressChord({KEY_LEFTCTRL, KEY_V}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.heldKeyCalls() == 1; }));
    portal.answerHeldKeys();
    // V's press and release are out and not yet answered when Parlune goes (handed over the other
    // way round).
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.heldKeyCalls() == 2; }));
    portal.holdKeyCalls(false);
    portal.answerHeldKeys();
    keyboard.reset();
    const QList<QPair<int, uint>> expected{{KEY_LEFTCTRL, 1}, {KEY_V, 0}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}};
    EXPECT_EQ(portal.keycodes(), expected);
}

TEST_F(DesktopPortalKeys, AFirstVersionPortalTypesWithoutTokens)
{
    portal.offerRemoteDesktop(1);
    RemoteDesktopKeyboard keyboard(bus, portal.service());
    ASSERT_TRUE(EventLoop::await(keyboard.start()));
    EXPECT_TRUE(portal.issuedRestoreTokens().isEmpty());
    EXPECT_FALSE(UserDefaults::standard().string(RemoteDesktopKeyboard::restoreTokenKey).has_value());
    ASSERT_TRUE(keyboard.pressChord({KEY_LEFTCTRL, KEY_V}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() == kPasteKeys.size(); }));
}

TEST_F(DesktopPortalKeys, AKeyboardTheDesktopWithholdsLeavesTheWordsCopiedAndSaysSo)
{
    qunsetenv("WAYLAND_DISPLAY");
    struct Case {
        const char *name;
        Answer answer;
        RemoteDesktopKeyboard::State state;
        QString says;
    };
    // KWin 5.27 answers an error where GNOME shows its dialog.
    const QList<Case> cases{
        {"declined", Answer::Decline, RemoteDesktopKeyboard::State::Declined, QStringLiteral("You declined Parlune's keyboard")},
        {"failed", Answer::Fail, RemoteDesktopKeyboard::State::Failed, QStringLiteral("would not let Parlune type the paste key")},
    };
    for (const Case &c : cases) {
        FakeDesktopPortal desktop(portalName());
        ASSERT_TRUE(desktop.start());
        desktop.offerRemoteDesktop(2);
        desktop.setRemoteDesktopAnswer(c.answer);
        Status::shared().reset();
        const EnvironmentGuard nativeInFront = noXwaylandWindowInFront();
        auto *keyboard = new RemoteDesktopKeyboard(bus, desktop.service());
        WaylandPasteKeystroke paste(keyboard);
        // The desktop is asked from Parlune's permissions, not at launch nor at the first paste.
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Waiting; })) << c.name;
        ASSERT_TRUE(paste.canAskConsent());
        paste.askConsent();
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == c.state; })) << c.name;
        EXPECT_EQ(desktop.remoteDesktopDialogs(), 1) << c.name;

        QSignalSpy withheld(&paste, &PasteKeystroke::keysWithheld);
        EXPECT_FALSE(paste.postPaste({})) << c.name;
        ASSERT_EQ(withheld.count(), 1) << c.name;
        const QString sentence = withheld.at(0).at(0).toString();
        EXPECT_TRUE(sentence.contains(QStringLiteral("press Ctrl+V"))) << c.name << ": " << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(c.says)) << c.name << ": " << sentence.toStdString();
        EXPECT_TRUE(desktop.keycodes().isEmpty()) << c.name;
        // The keys card says it too.
        HomeKeysModel card;
        EXPECT_TRUE(card.desktopAdvice().contains(sentence)) << c.name << ": " << card.desktopAdvice().toStdString();
    }
}

// Before the user allowed it, a paste asks the desktop nothing over the program in front: the
// words are copied, and the notice says where to allow typing.
TEST_F(DesktopPortalKeys, APasteBeforeTheUsersYesOpensNoDialogAndSaysWhereToAllowIt)
{
    qunsetenv("WAYLAND_DISPLAY");
    portal.offerRemoteDesktop(2);
    const EnvironmentGuard nativeInFront = noXwaylandWindowInFront();
    auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
    WaylandPasteKeystroke paste(keyboard);
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Waiting; }));
    QSignalSpy withheld(&paste, &PasteKeystroke::keysWithheld);
    EXPECT_FALSE(paste.postPaste({}));
    ASSERT_EQ(withheld.count(), 1);
    const QString sentence = withheld.at(0).at(0).toString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("Settings → Permissions → Remote desktop keyboard → Ask"))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("press Ctrl+V"))) << sentence.toStdString();
    EventLoop::runUntil([&] { return portal.remoteDesktopDialogs() > 0; }, 500);
    EXPECT_EQ(portal.remoteDesktopDialogs(), 0);
    EXPECT_EQ(keyboard->state(), RemoteDesktopKeyboard::State::Waiting);
}

TEST_F(DesktopPortalKeys, WithoutARemoteControlPortalThePasteKeyGoesThroughXwaylandAsBefore)
{
    qunsetenv("WAYLAND_DISPLAY");
    auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
    WaylandPasteKeystroke paste(keyboard);
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Unavailable; }));
    QSignalSpy withheld(&paste, &PasteKeystroke::keysWithheld);
    paste.postPaste({});
    EXPECT_EQ(withheld.count(), 0);
    EXPECT_EQ(Status::shared().pasteSentence(), QString());
}

TEST_F(DesktopPortalKeys, PasteGoesThroughTheDesktopsKeyboardOnceAllowed)
{
    qunsetenv("WAYLAND_DISPLAY");
    portal.offerRemoteDesktop(2);
    const EnvironmentGuard nativeInFront = noXwaylandWindowInFront();
    {
        auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
        WaylandPasteKeystroke paste(keyboard);
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Waiting; }));
        paste.askConsent();
        ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Ready; }));
        QSignalSpy withheld(&paste, &PasteKeystroke::keysWithheld);
        EXPECT_TRUE(paste.postPaste({}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() == kPasteKeys.size(); }));
        EXPECT_EQ(portal.keycodes(), kPasteKeys);
        EXPECT_EQ(withheld.count(), 0);
    }
    // A later launch with the kept token starts at once, with no dialog.
    auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
    WaylandPasteKeystroke paste(keyboard);
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Ready; }));
    EXPECT_EQ(portal.remoteDesktopDialogs(), 1);
}

// Through the desktop's portal a chained insert's space is pasted with the words: a Space key,
// whose release waits for the portal's answer to its press, would repeat meanwhile.
TEST_F(DesktopPortalKeys, AChainedInsertThroughThePortalPastesItsSpaceAndTypesNoSpaceKey)
{
    qunsetenv("WAYLAND_DISPLAY");
    portal.offerRemoteDesktop(2);
    const EnvironmentGuard nativeInFront = noXwaylandWindowInFront();
    auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
    WaylandPasteKeystroke paste(keyboard);
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Waiting; }));
    paste.askConsent();
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Ready; }));
    SystemPaste::install(&paste);
    const auto uninstall = qScopeGuard([] { SystemPaste::install(nullptr); });
    SystemPaste::setLastPasteAt(SystemPaste::now());

    QGuiApplication::clipboard()->setText(QStringLiteral("and more"));
    SystemPaste::type(QStringLiteral("and more"), true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" and more"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() == kPasteKeys.size(); }));
    EXPECT_EQ(portal.keycodes(), kPasteKeys);
    // The clipboard gets the words as they were said once the paste is over.
    EXPECT_TRUE(EventLoop::runUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("and more"); }, 5000));
}

namespace {
// The clipboard as data-control puts it up: the compositor's seat holds our text straight from us.
class SeatClipboard final : public Clipboard
{
public:
    Contents contents() override { return m_contents; }
    void setContents(const Contents &contents) override { m_contents = contents; }
    bool servesSeat() const override { return true; }

private:
    Contents m_contents;
};
} // namespace

// Where the compositor's seat holds the pasted text straight from us (Plasma, through data-control),
// the program in front has it already: the keys through the portal wait for no read of Xwayland's
// clipboard, which nobody makes there. Our text read after the keys is the paste's read; none is a
// paste the program never took, which the user hears of.
TEST_F(DesktopPortalKeys, WhereTheSeatHoldsOurTextThePortalKeysWaitForNoReadAndTellWhetherItWasRead)
{
    qunsetenv("WAYLAND_DISPLAY");
    // An X server with no window in front, where nobody reads the clipboard.
    PrivateXServer x(QSize(640, 480));
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    const EnvironmentGuard display("DISPLAY", x.display());
    portal.offerRemoteDesktop(2);
    SeatClipboard seat;
    Clipboard::install(&seat);
    const auto uninstall = qScopeGuard([] { Clipboard::install(nullptr); });
    auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
    WaylandPasteKeystroke paste(keyboard);
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Waiting; }));
    paste.askConsent();
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyboard->state() == RemoteDesktopKeyboard::State::Ready; }));
    EXPECT_TRUE(paste.focusKnowsClipboard());

    QSignalSpy fetched(&paste, &PasteKeystroke::pasteFetched);
    ASSERT_TRUE(paste.postPaste({}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() == kPasteKeys.size(); }));
    EXPECT_TRUE(paste.tellsReader());
    EXPECT_EQ(paste.pasteRead(), std::optional<bool>(false));
    Q_EMIT seat.fetched();
    EXPECT_EQ(fetched.count(), 1);
    EXPECT_EQ(paste.pasteRead(), std::optional<bool>(true));
}

// xdg-desktop-portal 1.19 and later learn a program's app id from Register, taken only before the
// connection's first portal call; older portals do not offer it.
TEST_F(DesktopPortalKeys, TheAppIdIsRegisteredWhereThePortalTakesIt)
{
    using Registration = DesktopPortal::Registration;
    const QString appId = QStringLiteral("com.tovrine.parlune");
    const auto connection = [](const QString &name) { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name); };

    QDBusConnection older = connection(QStringLiteral("registry-older"));
    EXPECT_EQ(DesktopPortal::registerApp(older, appId, nullptr, portal.service()), Registration::NotOffered);

    portal.offerRegistry(true);
    portal.offerGlobalShortcuts(true);
    QDBusConnection first = connection(QStringLiteral("registry-first"));
    EXPECT_EQ(DesktopPortal::registerApp(first, appId, nullptr, portal.service()), Registration::Registered);
    EXPECT_EQ(portal.registeredAppId(first.baseService()), appId);

    QDBusConnection late = connection(QStringLiteral("registry-late"));
    EXPECT_TRUE(EventLoop::await(GlobalShortcutsPortal::isOffered(late, portal.service())));
    QString error;
    EXPECT_EQ(DesktopPortal::registerApp(late, appId, &error, portal.service()), Registration::Refused);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(portal.registeredAppId(late.baseService()), QString());
    for (const char *name : {"registry-older", "registry-first", "registry-late"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

TEST(DesktopShortcutStatusNames, TriggersReadAsThisDesktopNamesKeys)
{
    EXPECT_EQ(Status::triggerName(QStringLiteral("LOGO+SHIFT+space")), QStringLiteral("Super+Shift+Space"));
    EXPECT_EQ(Status::triggerName(QStringLiteral("CTRL+ALT+d")), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_TRUE(Status::sameTrigger(QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("Meta+Shift+Space")));
    EXPECT_TRUE(Status::sameTrigger(QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("Shift+Super+space")));
    EXPECT_FALSE(Status::sameTrigger(QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("Super+Space")));
    EXPECT_FALSE(Status::sameTrigger(QStringLiteral("Menu"), QString()));
}

// KDE Plasma calls the logo key Meta, as its settings and its bindings do; other desktops Super.
// The tray menu's shortcut and the sentences that name the pill's key say it so.
TEST(DesktopShortcutStatusNames, TheLogoKeyIsNamedAsTheDesktopNamesIt)
{
    KeyNameTranslator::installOnce();
    const struct {
        const char *desktop;
        const char *name;
    } cases[] = {{"KDE", "Meta"}, {"GNOME", "Super"}, {"ubuntu:GNOME", "Super"}, {"sway", "Super"}, {"", "Super"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        const EnvironmentGuard desktop("XDG_CURRENT_DESKTOP", QString::fromLatin1(c.desktop));
        const QString chord = QString::fromLatin1(c.name) + QStringLiteral("+Shift+Space");
        EXPECT_EQ(Status::triggerName(QStringLiteral("LOGO+SHIFT+space")), chord);
        EXPECT_EQ(HotkeyRegistration::chordName(HotkeyRegistration::pillKeyCode, HotkeyRegistration::pillModifiers), chord);
        EXPECT_EQ(QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_Space).toString(QKeySequence::NativeText), chord);
    }
}

// GNOME answers with the keys it bound as "Press <Shift><Super>space": the same keys Parlune asked
// for, named as the user reads them; KDE's descriptions stand as KDE writes them.
TEST(DesktopShortcutStatusNames, GnomesDescriptionsOfTheBoundKeysReadAsKeys)
{
    const struct {
        const char *preferred;
        const char *bound;
        const char *shown;
        bool same;
    } cases[] = {
        {"LOGO+SHIFT+space", "Press <Shift><Super>space", "Shift+Super+Space", true},
        {"Menu", "Press Menu", "Menu", true},
        {"Pause", "Press Pause", "Pause", true},
        {"LOGO+SHIFT+space", "Press <Control><Alt>d", "Ctrl+Alt+D", false},
        {"LOGO+SHIFT+space", "Meta+Shift+Space", "Meta+Shift+Space", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bound);
        EXPECT_EQ(Status::boundName(QString::fromUtf8(c.bound)), QString::fromUtf8(c.shown));
        EXPECT_EQ(Status::sameTrigger(QString::fromUtf8(c.preferred), QString::fromUtf8(c.bound)), c.same);
    }
}

} // namespace
