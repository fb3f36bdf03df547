// The pill asking about the screen on a desktop whose Screenshot portal has no yes from the user
// yet (GNOME before its consent): the real pill window on the test desktop, the Wayland grabber
// with the desktop's portal on a bus of the test's own, whose dialog would never show while the
// pill is hidden for the shot. The pill stays shown, the portal is not asked, and the question
// goes to the model at once without the picture.
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/wayland/WaylandScreenGrabber.h"
#include "screen/ScreenCapture.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"
#include "support/FakeProxy.h"
#include "support/ManualScheduler.h"
#include "support/ProxyEnvironment.h"
#include "support/ScriptedInterviewSession.h"

#include <QDBusConnection>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After gtest, which has a type of Xlib's macro's name.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <memory>

namespace {

// Whether the window's bounding shape leaves anything of it on the screen (the grabber hides our
// windows for a shot by shaping them out).
bool drawnOnScreen(Display *display, WId window)
{
    int count = 0;
    int ordering = 0;
    XRectangle *rectangles = XShapeGetRectangles(display, Window(window), ShapeBounding, &count, &ordering);
    if (rectangles)
        XFree(rectangles);
    return count > 0;
}

class PillScreenConsentDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);
        UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
        ScreenCapture::resetLatch();
        address = startPrivateSessionBus(busProcess);
        ASSERT_FALSE(address.isEmpty());
        portal = std::make_unique<FakeDesktopPortal>(QStringLiteral("org.freedesktop.portal.Desktop"), address);
        portal->offerScreenshot(true);
        portal->leaveScreenshotsUnanswered();
        ASSERT_TRUE(portal->start());
        // No compositor to copy the screen from: the pictures would come through the portal.
        qputenv("WAYLAND_DISPLAY", dir.filePath(QStringLiteral("no-compositor-here")).toLocal8Bit());
        grabber = std::make_unique<WaylandScreenGrabber>(QDBusConnection::connectToBus(address, QStringLiteral("pill-grabber")));
        qunsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(grabber->preflight());
        ASSERT_EQ(grabber->road(), QStringLiteral("portal"));
        capture = std::make_unique<ScreenCapture>(grabber.get(), Clock::system());

        proxy.installContract();
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [this](const FakeProxy::Request &request) {
            if (!request.hasHeader("x-parlune-internal"))
                asked.append(request.body);
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Sure.")}));
        });
        proxy.route("POST", QStringLiteral("/v1/chat"), [this](const FakeProxy::Request &request) {
            askedWithPicture.append(request.body);
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Sure.")}));
        });
        extractor.enabled = false;

        PillModel::Services services;
        services.screenCapture = capture.get();
        services.readText = [](QByteArray, QSizeF) -> QCoro::Task<QString> { co_return QString(); };
        services.interview = &interview;
        services.messageLog = &messageLog;
        services.memoryExtractor = &extractor;
        services.paths = PillPrompts::Paths{dir.filePath(QStringLiteral("memory.md")), dir.filePath(QStringLiteral("SOUL.md")),
                                            dir.filePath(QStringLiteral("RuntimeMap.md"))};
        services.appState = [] { return PillPrompts::AppState{}; };
        services.scheduler = &scheduler;
        controller = std::make_unique<PillWindowController>(std::move(services), &overlay, &store, &windows);
    }
    void TearDown() override
    {
        controller.reset();
        capture.reset();
        grabber.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("pill-grabber"));
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
        UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
        ScreenCapture::resetLatch();
        if (display)
            XCloseDisplay(display);
    }

    Display *display = nullptr;
    QTemporaryDir dir;
    ChildProcess busProcess;
    QString address;
    std::unique_ptr<FakeDesktopPortal> portal;
    std::unique_ptr<WaylandScreenGrabber> grabber;
    std::unique_ptr<ScreenCapture> capture;
    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QList<QByteArray> asked;
    QList<QByteArray> askedWithPicture;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &Clock::system()};
    MessageLogStore messageLog{dir.filePath(QStringLiteral("logs"))};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{}};
    ScriptedInterviewSession interview;
    ManualScheduler scheduler;
    OverlayWindowController overlay;
    X11PanelWindowSystem windows;
    std::unique_ptr<PillWindowController> controller;
};

} // namespace

TEST_F(PillScreenConsentDesktop, APortalWithoutTheUsersYesIsNotAskedAndThePillStaysShown)
{
    controller->show();
    QQuickView *pill = controller->panel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->isExposed() && controller->isKeyWindow(); }, 15000))
        << "the pill never showed with the keys";
    // The pill has the keys: the desktop would take a request from Parlune's window in front.
    ASSERT_TRUE(drawnOnScreen(display, pill->winId()));

    controller->model()->setQuery(QStringLiteral("what is on my screen right now?"));
    controller->model()->submit();
    bool hidden = false;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        hidden |= !drawnOnScreen(display, pill->winId()) || !pill->isVisible();
        return !asked.isEmpty();
    }, 20000)) << "the question never reached the model; portal requests: " << portal->screenshotRequests();
    EXPECT_FALSE(hidden);
    EXPECT_EQ(portal->screenshotRequests(), 0);
    EXPECT_TRUE(askedWithPicture.isEmpty());
    // The model is told why there is no picture.
    EXPECT_TRUE(asked.first().contains("could not read the user's screen")) << asked.first().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model()->submitting(); }, 20000));
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(drawnOnScreen(display, pill->winId()));
    EXPECT_EQ(int(grabber->access()), int(ScreenGrabber::Access::NotAsked));
}
