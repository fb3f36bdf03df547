// The trays of a Linux desktop as they come up with a session, after the programs beside them: a
// StatusNotifier watcher on a bus of the test's own (with its host, or with a host that registers
// later, as KDE's watcher runs before its panel), and an X system tray taking its selection on an
// X server of the test's own.
#include "platform/linux/DesktopTrayHost.h"

#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/PrivateXServer.h"
#include "support/ThreadedBusService.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

// After gtest, which has a type of Xlib's macro's name.
#include <X11/Xlib.h>

#include <atomic>

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A display no test runs, so the host looks at the bus alone.
const QString kNoDisplay = QStringLiteral(":4095");

// The watcher's property as a StatusNotifier watcher serves it.
class FakeWatcher final : public QDBusVirtualObject
{
public:
    std::atomic<bool> hostRegistered{false};
    std::atomic<int> questions{0};
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Get") || message.arguments().value(1) != QStringLiteral("IsStatusNotifierHostRegistered"))
            return false;
        ++questions;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(hostRegistered)))));
        return true;
    }
};

class BusTray : public ::testing::Test
{
protected:
    void SetUp() override
    {
        address = startPrivateSessionBus(busProcess);
        ASSERT_FALSE(address.isEmpty());
        service = std::make_unique<ThreadedBusService>(address);
        watcher = service->serve<FakeWatcher>(kWatcherPath);
        ASSERT_NE(watcher, nullptr);
    }
    void TearDown() override
    {
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-side"));
    }
    QDBusConnection traySide() { return QDBusConnection::connectToBus(address, QStringLiteral("tray-side")); }
    void announceHost()
    {
        watcher->hostRegistered = true;
        service->connection().send(QDBusMessage::createSignal(kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered")));
    }

    ChildProcess busProcess;
    QString address;
    std::unique_ptr<ThreadedBusService> service;
    FakeWatcher *watcher = nullptr;
};
} // namespace

TEST_F(BusTray, AWatcherWithItsHostIsATrayAtOnce)
{
    watcher->hostRegistered = true;
    ASSERT_TRUE(service->take(kWatcher));
    DesktopTrayHost tray(traySide(), kNoDisplay);
    EXPECT_TRUE(tray.isPresent());
}

// Each order a session brings its tray in: the host is a tray from the moment it says so, once.
TEST_F(BusTray, ATrayThatComesAfterLaunchIsToldOnce)
{
    struct Case {
        const char *name;
        bool watcherFirst;  // the watcher is on the bus before Parlune starts
        bool hostWithWatcher; // the watcher has its host when it comes
    };
    const Case cases[] = {
        {"the panel's watcher and host come together", false, true},
        {"the watcher runs first, its panel later", true, false},
        {"a watcher comes, its host later", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        watcher->hostRegistered = c.hostWithWatcher;
        watcher->questions = 0;
        if (c.watcherFirst) {
            ASSERT_TRUE(service->take(kWatcher));
        }
        DesktopTrayHost tray(traySide(), kNoDisplay);
        int appeared = 0;
        QObject::connect(&tray, &TrayHost::appeared, [&] { ++appeared; });
        EXPECT_FALSE(tray.isPresent());
        if (!c.watcherFirst) {
            ASSERT_TRUE(service->take(kWatcher));
        }
        if (!c.hostWithWatcher) {
            // A watcher without a host shows no icons.
            ASSERT_TRUE(EventLoop::runUntil([&] { return watcher->questions > 0; }, 10000));
            EXPECT_FALSE(tray.isPresent());
            announceHost();
        }
        ASSERT_TRUE(EventLoop::runUntil([&] { return tray.isPresent(); }, 10000));
        EXPECT_EQ(appeared, 1);
        // The panel quits: no tray.
        ASSERT_TRUE(service->release(kWatcher));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !tray.isPresent(); }, 10000));
    }
}

// Plasma's watcher was seen not to announce a panel that registered after Parlune: the host is
// found all the same, the watcher asked when the host's name comes on the bus or again later.
TEST_F(BusTray, AHostTheWatcherNeverAnnouncesIsFoundAllTheSame)
{
    const QString hostName = QStringLiteral("org.kde.StatusNotifierHost-4242");
    struct Case {
        const char *name;
        bool hostTakesItsName;
    };
    const Case cases[] = {
        {"the host's name comes on the bus", true},
        {"the watcher says so when asked again", false},
    };
    ASSERT_TRUE(service->take(kWatcher));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        watcher->hostRegistered = false;
        DesktopTrayHost tray(traySide(), kNoDisplay);
        int appeared = 0;
        QObject::connect(&tray, &TrayHost::appeared, [&] { ++appeared; });
        EXPECT_FALSE(tray.isPresent());
        // The panel registers; the watcher sends no signal.
        watcher->hostRegistered = true;
        if (c.hostTakesItsName) {
            ASSERT_TRUE(service->take(hostName));
        }
        ASSERT_TRUE(EventLoop::runUntil([&] { return tray.isPresent(); }, 15000));
        EXPECT_EQ(appeared, 1);
        if (c.hostTakesItsName) {
            // The panel quits, and the watcher has no host.
            watcher->hostRegistered = false;
            ASSERT_TRUE(service->release(hostName));
            ASSERT_TRUE(EventLoop::runUntil([&] { return !tray.isPresent(); }, 10000));
        }
    }
}

TEST(XTray, ATrayTakingItsSelectionAfterLaunchIsTold)
{
    PrivateXServer server(QSize(640, 480));
    if (!server.isRunning())
        GTEST_SKIP() << server.error().toStdString();
    DesktopTrayHost tray(QDBusConnection(QStringLiteral("no bus")), server.display());
    EXPECT_FALSE(tray.isPresent());
    int appeared = 0;
    QObject::connect(&tray, &TrayHost::appeared, [&] { ++appeared; });

    // A panel takes the X tray's selection, as an XEmbed tray does when it starts.
    Display *panel = XOpenDisplay(server.display().toLocal8Bit().constData());
    ASSERT_NE(panel, nullptr);
    const Atom selection = XInternAtom(panel, "_NET_SYSTEM_TRAY_S0", False);
    const Window window = XCreateSimpleWindow(panel, DefaultRootWindow(panel), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(panel, selection, window, CurrentTime);
    XSync(panel, False);
    ASSERT_TRUE(EventLoop::runUntil([&] { return tray.isPresent(); }, 10000));
    EXPECT_EQ(appeared, 1);

    // The panel quits.
    XCloseDisplay(panel);
    EXPECT_TRUE(EventLoop::runUntil([&] { return !tray.isPresent(); }, 10000));
}
