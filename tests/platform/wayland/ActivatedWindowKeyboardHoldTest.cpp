// The pill's key on a real KWin (its own shortcut service inside it), with a native Wayland program
// in front that prints what it is typed: the letters typed straight after the key are held for the
// pill while the pill is hidden and go to the program otherwise; the program has the keys again
// once the hold ends, also when the application never ends it.
#include "platform/wayland/ActivatedWindowKeyboardHold.h"

#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/PrivateKWin.h"
#include "support/QStringPrinter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

// After the X headers, whose names clash with Qt's.
#include "support/PagerActivation.h"

namespace {

// Meta+Shift+Space as Qt codes it, and Meta+Shift+K.
constexpr int kPillKey = 0x10000000 | 0x02000000 | 0x20;
constexpr int kOtherKey = 0x10000000 | 0x02000000 | 0x4b;
// The test's own portal, beside the desktop's.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop.hold");

class ActivatedWindowKeyboardHoldOnKWin : public testing::Test
{
protected:
    // One desktop for the suite: the process has one session bus, KWin's.
    static void SetUpTestSuite()
    {
        s_bus = new QProcess;
        s_folder = new QTemporaryDir;
        // A bus KWin's user may join, as the desktop's session bus.
        const QString config = s_folder->filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        s_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        if (!s_bus->waitForStarted(10000) || !EventLoop::runUntil([] { return s_bus->canReadLine(); }, 10000))
            return;
        const QString address = QString::fromUtf8(s_bus->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        s_kwin = new PrivateKWin(address);
        // A desktop portal as far as the pill's key goes: it only tells of it.
        QDBusConnection portal = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        portal.registerService(kPortal);
    }

    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        delete s_kwin;
        s_kwin = nullptr;
        if (s_bus) {
            s_bus->kill();
            s_bus->waitForFinished(5000);
        }
        delete s_bus;
        delete s_folder;
    }

    void SetUp() override
    {
        if (!s_kwin || !s_kwin->isRunning())
            GTEST_SKIP() << (s_kwin ? s_kwin->error().toStdString() : std::string("no session bus for KWin"));
        // The pill's key as the desktop portal files it for Parlune.
        ASSERT_TRUE(bindShortcut(QStringLiteral("com.tovrine.parlune_keys"), QStringLiteral("pill"), kPillKey));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        s_kwin->addTo(environment);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_target.setProcessEnvironment(environment);
        m_target.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
        ASSERT_TRUE(EventLoop::runUntil([&] { return read().contains("READY"); }, 20000)) << "the native program to start";
        m_keyboard = s_kwin->startKeyboard(qEnvironmentVariable("PARLUNE_KWIN_KEYS"));
        ASSERT_TRUE(m_keyboard->waitForStarted(5000) && answer().startsWith("ready")) << "KWin's fake keyboard";
        // The program has the keys (KWin gives them to a new window once it has drawn it).
        ASSERT_TRUE(EventLoop::runUntil(
            [&] { return keys(QStringLiteral("type a")) && EventLoop::runUntil([&] { return !targetText().isEmpty(); }, 2000); }, 20000))
            << "the program to have the keys";
        for (qsizetype typed = targetText().size(); typed > 0; --typed)
            ASSERT_TRUE(keys(QStringLiteral("chord BackSpace")));
        ASSERT_TRUE(waitForTargetText(QString()));

        EnvironmentGuard display("DISPLAY", s_kwin->display());
        m_hold.reset(ActivatedWindowKeyboardHold::create(nullptr, kPortal));
        ASSERT_NE(m_hold, nullptr);
        ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->isReady(); }, 20000)) << "the hold's window on KWin's Xwayland";
    }

    void TearDown() override
    {
        m_hold.reset();
        if (m_keyboard) {
            m_keyboard->closeWriteChannel();
            if (!m_keyboard->waitForFinished(5000))
                m_keyboard->kill();
        }
        m_target.kill();
        m_target.waitForFinished(5000);
    }

    // Registers `shortcut` of `component` with KWin's shortcut service, with `key`, as a program's.
    static bool bindShortcut(const QString &component, const QString &shortcut, int key)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QStringList id{component, shortcut, component, shortcut};
        QDBusMessage add = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                          QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("doRegister"));
        add << id;
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                          QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("setShortcut"));
        // SetPresent | NoAutoloading: this key, now.
        set << id << QVariant::fromValue(QList<int>{key}) << uint(2 | 4);
        return bus.call(add, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage
            && bus.call(set, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    QByteArray read()
    {
        m_output += m_target.readAllStandardOutput();
        return m_output;
    }
    QString targetText() { return lastReportedText(read()); }
    bool waitForTargetText(const QString &text)
    {
        return EventLoop::runUntil([&] { return targetText() == text; }, 20000);
    }

    QByteArray answer()
    {
        QByteArray line;
        EventLoop::runUntil([&] { return m_keyboard->canReadLine() || m_keyboard->state() == QProcess::NotRunning; }, 20000);
        return m_keyboard->readLine();
    }
    // A command of the fake keyboard (tests/support/kwin-keys); whether it was typed.
    bool keys(const QString &command)
    {
        m_keyboard->write(command.toUtf8() + '\n');
        return answer().startsWith("ok");
    }
    // The pill's key and a word straight after it, as a quick typist types them.
    bool pillKeyThen(const QString &word)
    {
        return keys(QStringLiteral("chord Super_L+Shift_L+space")) && keys(QStringLiteral("type ") + word);
    }
    // The portal's word of the pill's key, for the session Parlune's connection opened.
    static bool portalActivatesThePill()
    {
        QString owner = QDBusConnection::sessionBus().baseService();
        owner.remove(u':').replace(u'.', u'_');
        QDBusMessage activated = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                            QStringLiteral("Activated"));
        activated << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/session/") + owner
                                                         + QStringLiteral("/parlune_1")))
                  << QStringLiteral("pill") << qulonglong(0) << QVariantMap();
        return QDBusConnection(QStringLiteral("portal")).send(activated);
    }

    // Whether the program has the keys again: what is typed reaches it (typed again until it
    // does, as the hold may still be giving them back).
    bool programHasTheKeys()
    {
        return EventLoop::runUntil(
            [&] { return keys(QStringLiteral("type o")) && EventLoop::runUntil([&] { return targetText().contains(u'o'); }, 2000); }, 20000);
    }
    using DisplayConnection = std::unique_ptr<Display, int (*)(Display *)>;
    // A connection of the test's own to KWin's Xwayland.
    static DisplayConnection openDisplay()
    {
        return DisplayConnection(XOpenDisplay(s_kwin->display().toLocal8Bit().constData()), XCloseDisplay);
    }
    static Window focus(Display *display)
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }
    static QString typed(const QList<KeyboardHold::Press> &presses)
    {
        QString text;
        for (const KeyboardHold::Press &press : presses)
            text += press.text;
        return text;
    }

    // A hold this test lets run out.
    static constexpr int shortHoldMs = 3000;

    static inline QProcess *s_bus = nullptr;
    static inline QTemporaryDir *s_folder = nullptr;
    static inline PrivateKWin *s_kwin = nullptr;
    QProcess m_target;
    QByteArray m_output;
    std::unique_ptr<QProcess> m_keyboard;
    std::unique_ptr<ActivatedWindowKeyboardHold> m_hold;
};

} // namespace

// The pill hidden: the word typed straight after the key waits in the hold, not in the program,
// and once the hold ends the program has the keys again.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, TheWordAfterThePillsKeyIsHeldAndTheProgramHasTheKeysAfter)
{
    ASSERT_TRUE(pillKeyThen(QStringLiteral("what")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(m_hold->begin());
    EXPECT_EQ(typed(m_hold->end()), QStringLiteral("what"));
    EXPECT_FALSE(m_hold->isHolding());
    EXPECT_TRUE(programHasTheKeys()) << targetText().toStdString();
}

// The pill's window takes the focus from the hold's window before its field is ready: what is
// typed then is still the hold's, for the field, and the window has the keys once the hold ends.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, KeysTypedAfterThePillTookTheFocusAreStillHeld)
{
    const DisplayConnection connection = openDisplay();
    Display *display = connection.get();
    ASSERT_NE(display, nullptr);
    const Window pill = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    // This process's window, as the pill is the app's (the toolkit says whose).
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, pill, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XSelectInput(display, pill, KeyPressMask);
    XMapWindow(display, pill);
    XSync(display, False);

    ASSERT_TRUE(pillKeyThen(QStringLiteral("what")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(m_hold->begin());
    activateAsPager(display, pill);
    ASSERT_TRUE(EventLoop::runUntil([&] { return focus(display) == pill; }, 20000)) << "the pill's window to have the focus";
    ASSERT_TRUE(keys(QStringLiteral("type the")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 7; }, 20000)) << m_hold->heldCount();
    EXPECT_EQ(typed(m_hold->end()), QStringLiteral("whatthe"));

    XSync(display, True);
    ASSERT_TRUE(keys(QStringLiteral("type ok")));
    int pressed = 0;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            XEvent event;
            while (XCheckTypedWindowEvent(display, pill, KeyPress, &event))
                ++pressed;
            return pressed == 2;
        },
        20000))
        << "the pill's window had " << pressed << " of the two keys typed after the hold";
    EXPECT_EQ(targetText(), QString());
}

// KWin's announcement of the key was not heard: the portal's word of it, later, still holds the
// keys for the pill, from the first key typed once the hold's window has them, each time.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, ThePortalsWordAloneHoldsTheKeys)
{
    const DisplayConnection connection = openDisplay();
    Display *display = connection.get();
    ASSERT_NE(display, nullptr);
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(portalActivatesThePill());
        ASSERT_TRUE(EventLoop::runUntil([&] { return focus(display) == Window(m_hold->window()); }, 20000))
            << "the hold's window to have the keys";
        ASSERT_TRUE(keys(QStringLiteral("type what")));
        EXPECT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 4; }, 20000)) << m_hold->heldCount();
        ASSERT_TRUE(m_hold->begin());
        EXPECT_EQ(typed(m_hold->end()), QStringLiteral("what"));
        EXPECT_TRUE(programHasTheKeys()) << targetText().toStdString();
        EXPECT_FALSE(targetText().contains(u'w')) << targetText().toStdString();
    }
}

// Another program asks, as a pager does, to give the keys to the hold's window while nothing is
// held: the program in front keeps them.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, WithNoHoldTheWindowKeepsNoKeys)
{
    const DisplayConnection connection = openDisplay();
    Display *display = connection.get();
    ASSERT_NE(display, nullptr);
    activateAsPager(display, Window(m_hold->window()));
    EXPECT_TRUE(programHasTheKeys()) << targetText().toStdString();
    EXPECT_FALSE(m_hold->isHolding());
}

// The pill shown: its key hides it, and what follows is the program's.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, WhileThePillShowsTheKeysStayWithTheProgram)
{
    m_hold->holdOnHotKey(false);
    ASSERT_TRUE(pillKeyThen(QStringLiteral("what")));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("what"))) << targetText().toStdString();
    EXPECT_EQ(m_hold->heldCount(), 0);
}

// Another program's shortcut of the same name is not the pill's.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, AnotherProgramsShortcutHoldsNothing)
{
    ASSERT_TRUE(bindShortcut(QStringLiteral("org.example.other"), QStringLiteral("pill"), kOtherKey));
    ASSERT_TRUE(keys(QStringLiteral("chord Super_L+Shift_L+k")) && keys(QStringLiteral("type what")));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("what"))) << targetText().toStdString();
    EXPECT_EQ(m_hold->heldCount(), 0);
}

// KWin's signal of the pill's key sent by some other program on the bus, as any program can:
// the keys stay with the program in front.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, AShortcutSignalFromAnotherProgramHoldsNothing)
{
    const QString name = QStringLiteral("forger");
    {
        QDBusConnection forger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        ASSERT_TRUE(forger.isConnected());
        QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/component/com_tovrine_parlune_keys"),
                                                         QStringLiteral("org.kde.kglobalaccel.Component"),
                                                         QStringLiteral("globalShortcutPressed"));
        forged << QStringLiteral("com.tovrine.parlune_keys") << QStringLiteral("pill") << qlonglong(0);
        ASSERT_TRUE(forger.send(forged));
        forger.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    }
    QDBusConnection::disconnectFromBus(name);
    ASSERT_TRUE(keys(QStringLiteral("type what")));
    EXPECT_TRUE(waitForTargetText(QStringLiteral("what"))) << targetText().toStdString();
    EXPECT_EQ(m_hold->heldCount(), 0);
}

// An application that never takes what was held (its GUI thread stalled, or the pill never
// shows) still gets the keys back to the program once the longest hold has passed.
TEST_F(ActivatedWindowKeyboardHoldOnKWin, AHoldNobodyEndsGivesTheKeysBackByItself)
{
    m_hold->setLongestMs(shortHoldMs);
    QSignalSpy expired(m_hold.get(), &KeyboardHold::expired);
    ASSERT_TRUE(pillKeyThen(QStringLiteral("wh")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return m_hold->heldCount() == 2; }, 20000)) << m_hold->heldCount();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !expired.isEmpty(); }, 20000)) << "the hold to run out";
    EXPECT_TRUE(programHasTheKeys()) << targetText().toStdString();
}

// On GNOME the portal's word of the pill's key holds the keys: only for the session Parlune's own
// connection opened, and only for the pill's key.
TEST(ActivatedWindowKeyboardHoldOnGnome, OnlyThePortalsWordOfParlunesOwnPillKeyHolds)
{
    const QString own = QStringLiteral("/org/freedesktop/portal/desktop/session/1_42/parlune_1");
    const struct {
        QString session;
        QString shortcut;
        bool holds;
    } cases[] = {
        {own, QStringLiteral("pill"), true},
        {own, QStringLiteral("notch"), false},
        {QStringLiteral("/org/freedesktop/portal/desktop/session/1_7/other_1"), QStringLiteral("pill"), false},
        // Another connection whose name begins as ours.
        {QStringLiteral("/org/freedesktop/portal/desktop/session/1_421/other_1"), QStringLiteral("pill"), false},
        {QString(), QStringLiteral("pill"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ActivatedWindowKeyboardHold::isPortalPillKey(c.session, c.shortcut, QStringLiteral(":1.42")), c.holds)
            << c.session.toStdString() << " " << c.shortcut.toStdString();
}
