// Screenshots on a Wayland desktop: the compositor's screen copy on a headless sway of the test's
// own with a native Wayland window of a known colour, and the Screenshot portal's documented
// interface served by a fake on a private bus.
#include "platform/UserDefaults.h"
#include "platform/wayland/ScreenCopy.h"
#include "platform/wayland/ScreenshotPortal.h"
#include "platform/wayland/WaylandScreenGrabber.h"

#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"
#include "support/LogCapture.h"
#include "support/PrivateSway.h"
#include "support/ThreadedBusService.h"
#include "support/QStringPrinter.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
const QColor kWindowColour(0x2a, 0x7a, 0xb0);

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

double shareOf(const QImage &image, QColor colour)
{
    qint64 hits = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            hits += near(image.pixelColor(x, y), colour);
    }
    return double(hits) / (double((image.width() + 3) / 4) * ((image.height() + 3) / 4));
}

// Points this process's Wayland connections at a compositor, and back when it goes.
class WaylandDisplay
{
public:
    explicit WaylandDisplay(const QString &socket)
        : m_old(qgetenv("WAYLAND_DISPLAY"))
    {
        qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
    }
    ~WaylandDisplay() { qputenv("WAYLAND_DISPLAY", m_old); }

private:
    QByteArray m_old;
};

// The portal's Screenshot as documented: the call returns the Request object's path at once, and
// a Response signal on that path brings the answer (0 and a file URI, 1 for a refusal).
class FakeScreenshotPortal final : public QDBusVirtualObject
{
public:
    uint answer = 0;
    QString file;
    QVariantMap lastOptions;

    explicit FakeScreenshotPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
            return true;
        }
        if (message.member() != QLatin1String("Screenshot"))
            return false;
        lastOptions = qdbus_cast<QVariantMap>(message.arguments().at(1));
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, lastOptions.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        QVariantMap results;
        if (answer == 0)
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        response << answer << results;
        m_bus.send(response);
        return true;
    }

private:
    QDBusConnection m_bus;
};
} // namespace

TEST(ScreenCopyOnSway, ANativeWaylandWindowShowsInThePicture)
{
    PrivateSway sway({});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    WaylandDisplay display(sway.waylandDisplay());

    ChildProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    sway.addTo(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    window.process.setProcessEnvironment(env);
    window.process.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {QStringLiteral("--background"), kWindowColour.name()});
    ASSERT_TRUE(EventLoop::runUntil([&] { return window.process.canReadLine(); }, 20000));

    ScreenCopy copy;
    ASSERT_TRUE(copy.isOffered()) << copy.error().toStdString();
    QImage image;
    // sway tiles the window over the whole output once it has drawn it.
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            image = copy.capture(QRect(0, 0, 1280, 800));
            return !image.isNull() && shareOf(image, kWindowColour) > 0.5;
        },
        20000))
        << copy.error().toStdString() << " share " << shareOf(image, kWindowColour);
    EXPECT_EQ(image.size(), QSize(1280, 800));
    // The window is there because it is the window: it goes, and so does its colour.
    window.process.terminate();
    ASSERT_TRUE(window.finished());
    EXPECT_TRUE(EventLoop::runUntil([&] { return shareOf(copy.capture(QRect(0, 0, 1280, 800)), kWindowColour) < 0.05; }, 10000));
    // A picture still held keeps what it showed: the later ones went to other memory.
    EXPECT_GT(shareOf(image, kWindowColour), 0.5);
}

TEST(ScreenCopy, WithoutACompositorSaysSo)
{
    QTemporaryDir dir;
    WaylandDisplay display(dir.filePath(QStringLiteral("no-compositor-here")));
    ScreenCopy copy;
    EXPECT_FALSE(copy.isOffered());
    EXPECT_TRUE(copy.capture(QRect(0, 0, 100, 100)).isNull());
    EXPECT_EQ(copy.error(), QStringLiteral("cannot connect to the Wayland compositor"));
}

namespace {
// The portals' permission store (org.freedesktop.impl.portal.PermissionStore) as documented: Lookup
// of a table and an id answers each application's permissions, or NotFound where nothing is kept.
class FakePermissionStore final : public QDBusVirtualObject
{
public:
    QMap<QString, QStringList> screenshot; // application id → its permissions in ("screenshot", "screenshot")
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.impl.portal.PermissionStore")
            || message.member() != QLatin1String("Lookup"))
            return false;
        if (message.arguments() != QVariantList{QStringLiteral("screenshot"), QStringLiteral("screenshot")} || screenshot.isEmpty()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("No entry")));
            return true;
        }
        connection.send(message.createReply(QVariantList{QVariant::fromValue(screenshot), QVariant::fromValue(QDBusVariant(QVariant(0u)))}));
        return true;
    }
};

// The permission store, served on its own connection beside the portal.
FakePermissionStore *servePermissionStore(ThreadedBusService &storeSide)
{
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
    FakePermissionStore *store = storeSide.serve<FakePermissionStore>(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"));
    return store && storeSide.take(QStringLiteral("org.freedesktop.impl.portal.PermissionStore")) ? store : nullptr;
}
} // namespace

class ScreenshotPortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        address = startPrivateSessionBus(busProcess);
        ASSERT_FALSE(address.isEmpty());
        portalSide = std::make_unique<ThreadedBusService>(address);
        ASSERT_TRUE(portalSide->isConnected());
        fake = portalSide->serve<FakeScreenshotPortal>(QStringLiteral("/org/freedesktop/portal/desktop"), portalSide->connection());
        ASSERT_NE(fake, nullptr);
        ASSERT_TRUE(portalSide->take(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void TearDown() override
    {
        portalSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("app-side"));
    }
    QDBusConnection appSide() { return QDBusConnection::connectToBus(address, QStringLiteral("app-side")); }

    ChildProcess busProcess;
    QString address;
    std::unique_ptr<ThreadedBusService> portalSide;
    FakeScreenshotPortal *fake = nullptr;
    QTemporaryDir dir;
};

TEST_F(ScreenshotPortalTest, AsksWithoutTheDialogAndReadsThePictureItWasGiven)
{
    QImage desktop(320, 200, QImage::Format_RGB32);
    desktop.fill(kWindowColour);
    fake->file = dir.filePath(QStringLiteral("Screenshot.png"));
    ASSERT_TRUE(desktop.save(fake->file));

    ScreenshotPortal portal(appSide());
    EXPECT_TRUE(portal.isOffered());
    const ScreenshotPortal::Result result = EventLoop::await(portal.take());
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(result.image.size(), QSize(320, 200));
    EXPECT_EQ(result.image.pixelColor(10, 10), kWindowColour);
    EXPECT_EQ(fake->lastOptions.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_FALSE(QFile::exists(fake->file)) << "the portal's file of our picture was left in the user's folder";
}

TEST_F(ScreenshotPortalTest, ARefusalAndAMissingPortalAreToldApart)
{
    ThreadedBusService storeSide(address);
    FakePermissionStore *store = servePermissionStore(storeSide);
    ASSERT_NE(store, nullptr);
    const QString app = QStringLiteral("com.tovrine.parlune");
    const QString oldDesktopFile = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName(app);

    // Only the user's no, which the portal keeps in its store, is a refusal: KDE answers 1 when
    // KWin has no picture, GNOME 2 to a no and to a failure alike.
    struct Case {
        const char *name;
        uint answer;
        QStringList kept; // the store's entry for Parlune
        bool refused;
    };
    const QList<Case> cases{
        {"KDE without a picture", 1, {QStringLiteral("yes")}, false},
        {"a failure, nothing kept", 1, {}, false},
        {"GNOME's failure", 2, {QStringLiteral("yes")}, false},
        {"the user's no", 2, {QStringLiteral("no")}, true},
        {"the user's no, answered 1", 1, {QStringLiteral("no")}, true},
    };
    ScreenshotPortal portal(appSide());
    for (const Case &c : cases) {
        storeSide.onItsThread(
            [&] { store->screenshot = c.kept.isEmpty() ? QMap<QString, QStringList>() : QMap<QString, QStringList>{{app, c.kept}}; });
        fake->answer = c.answer;
        const ScreenshotPortal::Result result = EventLoop::await(portal.take());
        EXPECT_TRUE(result.image.isNull()) << c.name;
        EXPECT_EQ(result.refused, c.refused) << c.name;
        EXPECT_EQ(result.error, c.refused ? QStringLiteral("the desktop refused Parlune's screenshot")
                                          : QStringLiteral("the desktop's screenshot portal gave up (answer %1)").arg(c.answer))
            << c.name;
    }

    QGuiApplication::setDesktopFileName(oldDesktopFile);
    ASSERT_TRUE(portalSide->release(QStringLiteral("org.freedesktop.portal.Desktop")));
    EXPECT_FALSE(portal.isOffered());
}

// The portal's road: a private session bus with the desktop's portal on it, no compositor to copy
// the screen from, and nothing kept from an earlier request of Parlune's.
class PortalScreenGrabber : public ::testing::Test
{
protected:
    void SetUp() override
    {
        address = startPrivateSessionBus(busProcess);
        ASSERT_FALSE(address.isEmpty());
        portal = std::make_unique<FakeDesktopPortal>(QStringLiteral("org.freedesktop.portal.Desktop"), address);
        portal->offerScreenshot(true);
        display = std::make_unique<WaylandDisplay>(dir.filePath(QStringLiteral("no-compositor-here")));
        UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
    }
    void TearDown() override
    {
        UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
        QDBusConnection::disconnectFromBus(QStringLiteral("grabber-side"));
    }
    QDBusConnection grabberSide() { return QDBusConnection::connectToBus(address, QStringLiteral("grabber-side")); }

    ChildProcess busProcess;
    QString address;
    std::unique_ptr<FakeDesktopPortal> portal;
    QTemporaryDir dir;
    std::unique_ptr<WaylandDisplay> display;
};

// KDE's portal answers 1 when KWin gives it no picture: a failure, after which Parlune asks again
// at the next picture, with nothing kept as the user's no.
TEST_F(PortalScreenGrabber, APortalThatFailsIsNoRefusal)
{
    portal->keepScreenshotAnswers();
    portal->setScreenshotAnswer(FakeDesktopPortal::Answer::Fail);
    ASSERT_TRUE(portal->start());

    // Parlune's own window in front, where the portal may ask the user.
    WaylandScreenGrabber grabber(grabberSide(), [] { return true; });
    ASSERT_TRUE(grabber.preflight());
    for (int turn = 1; turn <= 2; ++turn) {
        LogCapture log;
        try {
            EventLoop::await(grabber.grab(QGuiApplication::primaryScreen(), {}));
            ADD_FAILURE() << "a picture from a portal that failed";
        } catch (const ScreenGrabber::GrabError &error) {
            EXPECT_FALSE(error.refused()) << error.message().toStdString();
            // The picture that did not come says why.
            EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll WaylandScreenGrabber: no screenshot: ") + error.message()))
                << log.lines().join(u'\n').toStdString();
        }
        EXPECT_EQ(int(grabber.access()), int(ScreenGrabber::Access::NotAsked)) << "turn " << turn;
        EXPECT_EQ(portal->screenshotRequests(), turn);
    }
    // The user's no, kept by the portal, is a refusal.
    portal->setScreenshotAnswer(FakeDesktopPortal::Answer::Decline);
    try {
        EventLoop::await(grabber.grab(QGuiApplication::primaryScreen(), {}));
        ADD_FAILURE() << "a picture the user refused";
    } catch (const ScreenGrabber::GrabError &error) {
        EXPECT_TRUE(error.refused()) << error.message().toStdString();
    }
    EXPECT_EQ(int(grabber.access()), int(ScreenGrabber::Access::Denied));
}

// Before the user's yes, a picture wanted while another program is in front does not ask the
// portal (GNOME would not show its dialog over another program, and gives up on it only after
// 25 s): it fails at once, saying it is not allowed yet. From Parlune's own window the portal is
// asked; once the user said yes there, pictures come whatever is in front.
TEST_F(PortalScreenGrabber, BeforeTheUsersYesThePortalIsAskedOnlyFromParlunesOwnWindow)
{
    portal->keepScreenshotAnswers();
    portal->setScreenshotAnswer(FakeDesktopPortal::Answer::Grant);
    ASSERT_TRUE(portal->start());

    bool ownWindowInFront = false;
    WaylandScreenGrabber grabber(grabberSide(), [&] { return ownWindowInFront; });
    ASSERT_TRUE(grabber.preflight());
    ASSERT_EQ(grabber.road(), QStringLiteral("portal"));

    struct Turn {
        const char *name;
        bool inFront;
        bool picture;
        int requests; // the portal's requests so far
    };
    const Turn turns[] = {
        {"another program in front, not asked yet", false, false, 0},
        {"again", false, false, 0},
        {"Parlune's window in front", true, true, 1},
        {"another program in front after the yes", false, true, 2},
    };
    for (const Turn &turn : turns) {
        ownWindowInFront = turn.inFront;
        try {
            const QImage image = EventLoop::await(grabber.grab(QGuiApplication::primaryScreen(), {}));
            EXPECT_TRUE(turn.picture && !image.isNull()) << turn.name;
        } catch (const ScreenGrabber::GrabError &error) {
            EXPECT_FALSE(turn.picture) << turn.name << ": " << error.message().toStdString();
            EXPECT_FALSE(error.refused()) << turn.name;
            EXPECT_EQ(error.message(), WaylandScreenGrabber::notAllowedYet) << turn.name;
        }
        EXPECT_EQ(portal->screenshotRequests(), turn.requests) << turn.name;
    }
    EXPECT_EQ(int(grabber.access()), int(ScreenGrabber::Access::Granted));
    // A turn of the pill's is asked from no window of Parlune's.
    EXPECT_EQ(portal->dialogParents(QStringLiteral("Screenshot")), (QStringList{QString(), QString()}));
}

// The user's own request, from the permission step or Settings, asks the portal whatever the
// desktop thinks is in front.
TEST_F(PortalScreenGrabber, TheUsersRequestAsksThePortal)
{
    portal->keepScreenshotAnswers();
    portal->setScreenshotAnswer(FakeDesktopPortal::Answer::Grant);
    ASSERT_TRUE(portal->start());

    WaylandScreenGrabber grabber(grabberSide(), [] { return false; });
    EXPECT_EQ(int(EventLoop::await(grabber.requestAccess({}))), int(ScreenGrabber::Access::Granted));
    EXPECT_EQ(portal->screenshotRequests(), 1);
}

namespace {
// KWin's screenshot service as it answers a program whose desktop entry does not name it.
class RefusingKWinScreenShot final : public QDBusVirtualObject
{
public:
    int captures = 0;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
            return true;
        }
        ++captures;
        connection.send(message.createErrorReply(QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized"),
                                                 QStringLiteral("The process is not authorized to take a screenshot")));
        return true;
    }
};
} // namespace

// On a KDE Plasma where KWin does not serve Parlune, the picture comes through the desktop's
// portal instead, and KWin is not asked again.
TEST_F(PortalScreenGrabber, AKWinThatRefusesHandsThePictureToThePortal)
{
    ASSERT_TRUE(portal->start());
    ThreadedBusService kwinSide(address);
    RefusingKWinScreenShot *kwin = kwinSide.serve<RefusingKWinScreenShot>(QStringLiteral("/org/kde/KWin/ScreenShot2"));
    ASSERT_NE(kwin, nullptr);
    ASSERT_TRUE(kwinSide.take(QStringLiteral("org.kde.KWin")));

    WaylandScreenGrabber grabber(grabberSide(), [] { return true; });
    ASSERT_TRUE(grabber.preflight());
    for (int turn = 0; turn < 2; ++turn) {
        const QImage image = EventLoop::await(grabber.grab(QGuiApplication::primaryScreen(), {}));
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(grabber.road(), QStringLiteral("portal"));
    }
    EXPECT_EQ(kwin->captures, 1);
    EXPECT_EQ(portal->screenshotRequests(), 2);
}


// On a desktop whose Screenshot portal keeps its answers in the permission store, the screenshot
// permission reads the store's entry for Parlune: Not asked without one (or one that says to ask),
// Denied after a no, Granted after a yes, whatever Parlune kept from its own last request.
TEST_F(PortalScreenGrabber, ThePortalsPermissionStoreHoldsTheScreenshotAnswer)
{
    ASSERT_TRUE(portal->start());
    ThreadedBusService storeSide(address);
    FakePermissionStore *store = servePermissionStore(storeSide);
    ASSERT_NE(store, nullptr);
    const QString app = QStringLiteral("com.tovrine.parlune");
    const QString oldDesktopFile = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName(app);
    WaylandScreenGrabber grabber(grabberSide());
    ASSERT_TRUE(grabber.preflight());
    ASSERT_EQ(grabber.road(), QStringLiteral("portal"));

    using Access = ScreenGrabber::Access;
    struct Case {
        const char *name;
        QMap<QString, QStringList> entries;
        QString kept; // Parlune's own record of its last request ("" none)
        Access expected;
    };
    const QList<Case> cases{
        {"no entry", {}, QString(), Access::NotAsked},
        {"no entry, Parlune's own yes", {}, QStringLiteral("granted"), Access::Granted},
        {"another program's yes", {{QStringLiteral("org.kde.spectacle"), {QStringLiteral("yes")}}}, QString(), Access::NotAsked},
        {"a no", {{app, {QStringLiteral("no")}}}, QStringLiteral("granted"), Access::Denied},
        {"a yes", {{app, {QStringLiteral("yes")}}}, QStringLiteral("denied"), Access::Granted},
        {"ask each time", {{app, {QStringLiteral("ask")}}}, QString(), Access::NotAsked},
        {"ask each time, Parlune's own yes", {{app, {QStringLiteral("ask")}}}, QStringLiteral("granted"), Access::NotAsked},
    };
    for (const Case &c : cases) {
        storeSide.onItsThread([&] { store->screenshot = c.entries; });
        if (c.kept.isEmpty())
            UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
        else
            UserDefaults::standard().setValue(WaylandScreenGrabber::accessKey, c.kept);
        EXPECT_EQ(int(grabber.access()), int(c.expected)) << c.name;
    }

    QGuiApplication::setDesktopFileName(oldDesktopFile);
}
