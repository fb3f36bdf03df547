#include "app/BrenvollApp.h"

#include "app/AppDelegate.h"
#include "app/CompanionAppDelegate.h"
#include "pill-ui/SceneGraphBackend.h"
#include "tools/AppGeneratorTool.h"
#include "tools/GogStage.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/LogRate.h"
#include "platform/LoginItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Relaunch.h"
#include "platform/DesktopSession.h"
#include "platform/SingleInstance.h"
#include "platform/linux/X11DesktopLoss.h"
#include "platform/linux/X11OpenGLKind.h"
#include "platform/wayland/PortalRequest.h"

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

PARLUNE_LOGGING_CATEGORY(lcBrenvollApp, "BrenvollApp")

namespace {
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

BrenvollApp::BrenvollApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Parlune"));
    setOrganizationDomain(QStringLiteral("tovrine.com"));
    setDesktopFileName(desktopEntryId);
    setQuitOnLastWindowClosed(false);
    drawFramesOnTheNextTurn();
    // Whatever comes from outside (a binding left on key repeat, a script that floods the
    // instance socket) must not fill the disk through the log.
    LogRate::install();
    if (SceneGraphBackend::choose(X11OpenGLKind::isSoftware()))
        Log::line(lcBrenvollApp(), QStringLiteral("Brenvoll: OpenGL would draw in software here; Parlune's windows use Qt Quick's "
                                                  "software renderer"));
}

void BrenvollApp::removeStaleTemporaries()
{
    // What a kill in the middle of a save left: the half-written copies of our files, and gog's
    // copies of the user's files.
    const int files = AtomicFile::removeStaleTemporaries(
        {AppPaths::configDir(), AppPaths::parluneDir(), AppPaths::brenvollDir(), LoginItem::defaultFolder(),
         AppGeneratorTool::generatedAppsPath()});
    const int folders = GogStage::removeStale();
    if (files + folders > 0)
        Log::line(lcBrenvollApp(), QStringLiteral("Brenvoll: removed %1 temporary files and %2 gog folders left by an earlier run")
                                       .arg(files)
                                       .arg(folders));
}

void BrenvollApp::drawFramesOnTheNextTurn()
{
    // A window asked for a frame draws it on the event loop's next turn instead of 5 ms later on
    // a timer of its own, so a steady beat (the caret's blink, a status dot) wakes the process
    // once a frame rather than twice. Read when the first window asks for a frame.
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

BrenvollApp::~BrenvollApp()
{
    tearDown();
}

void BrenvollApp::tearDown()
{
    // Windows, views and platform services need the GUI application to be whole while they go,
    // so they must not wait for ~QObject, which runs after ~QApplication.
    delete m_delegate;
    m_delegate = nullptr;
    delete m_companionDelegate;
    m_companionDelegate = nullptr;
    delete m_platform;
    m_platform = nullptr;
}

QString BrenvollApp::urlArgument(const QStringList &arguments)
{
    // Handed on as written: the delegate decides on the scheme's exact spelling.
    for (const QString &argument : arguments.mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("parlune"))
            return argument;
    }
    return {};
}

void BrenvollApp::installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1)
            Log::line(lcBrenvollApp(),
                      QStringLiteral("Brenvoll: %1, quitting").arg(byte == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void BrenvollApp::endWithTheDesktop(QMetaObject::Connection termination)
{
    // The stores save what is pending on aboutToQuit; the delegate's termination steps (keys to
    // ungrab, windows to hide) would only talk to the display that is gone.
    X11DesktopLoss::install([this, termination] {
        disconnect(termination);
        QMetaObject::invokeMethod(this, "aboutToQuit", Qt::DirectConnection);
    });
}

void BrenvollApp::registerWithTheDesktopPortal()
{
    // Portals serve Parlune only on Wayland; the registration must come before the first call.
    if (!DesktopSession::isWayland())
        return;
    QString error;
    switch (DesktopPortal::registerApp(QDBusConnection::sessionBus(), desktopEntryId, &error)) {
    case DesktopPortal::Registration::Registered:
        Log::line(lcBrenvollApp(), QStringLiteral("Brenvoll: the desktop portal knows Parlune as ") + desktopEntryId);
        break;
    case DesktopPortal::Registration::NotOffered:
        break;
    case DesktopPortal::Registration::Refused:
        Log::warning(lcBrenvollApp(), QStringLiteral("Brenvoll: the desktop portal did not take Parlune's app id (%1)").arg(error));
        break;
    }
}

int BrenvollApp::run()
{
    const QString url = urlArgument(arguments());
    Relaunch::waitForPredecessor();
    // The companion is a process of its own beside the app, single on a socket of its own: on the
    // app's socket either one would take the other for itself and leave.
    const bool companion = arguments().contains(QStringLiteral("--companion"));
    m_instance = new SingleInstance(
        companion ? SingleInstance::socketPath(QStringLiteral("parlune-companion.sock")) : SingleInstance::socketPath(), this);
    if (!m_instance->listen()) {
        if (!m_instance->error().isEmpty()) {
            qWarning("Brenvoll: Parlune cannot tell whether it is already running (%s)", qPrintable(m_instance->error()));
            return 1;
        }
        if (!url.isEmpty()) {
            if (!m_instance->sendToRunning(url))
                qWarning("Brenvoll: Parlune is already running but did not take the link"); // links may carry tokens: not logged
        } else if (!companion && !m_instance->sendShow()) {
            // Launched again from a menu or a terminal: the running one shows its dashboard.
            qWarning("Brenvoll: Parlune is already running but did not answer");
        }
        return 0;
    }
    AppPaths::clearStaleRecordings();
    removeStaleTemporaries();
    installSignalHandlers();
    registerWithTheDesktopPortal();

    m_platform = new QObject(this);
    if (companion)
        return runCompanion();
    m_delegate = new AppDelegate(AppDelegate::linuxServices(m_platform), this);
    connect(m_instance, &SingleInstance::urlReceived, m_delegate, &AppDelegate::handleGetURLEvent);
    connect(m_instance, &SingleInstance::gestureReceived, m_delegate, &AppDelegate::handleGesture);
    connect(m_instance, &SingleInstance::showRequested, m_delegate, &AppDelegate::showOnRequest);
    const auto terminate = connect(this, &QCoreApplication::aboutToQuit, m_delegate, &AppDelegate::applicationWillTerminate);
    endWithTheDesktop(terminate);
    QTimer::singleShot(0, m_delegate, [this, url] {
        m_delegate->applicationDidFinishLaunching();
        if (!url.isEmpty())
            m_delegate->handleGetURLEvent(url);
        else if (arguments().contains(QStringLiteral("--show")))
            m_delegate->showOnRequest();
    });
    // The termination steps (applicationWillTerminate) ran on aboutToQuit, inside exec().
    const int status = exec();
    tearDown();
    return status;
}

int BrenvollApp::runCompanion()
{
    m_companionDelegate = new CompanionAppDelegate(CompanionAppDelegate::linuxServices(m_platform), this);
    const auto terminate =
        connect(this, &QCoreApplication::aboutToQuit, m_companionDelegate, &CompanionAppDelegate::applicationWillTerminate);
    endWithTheDesktop(terminate);
    QTimer::singleShot(0, m_companionDelegate, &CompanionAppDelegate::applicationDidFinishLaunching);
    const int status = exec();
    tearDown();
    return status;
}

void BrenvollApp::sayQuit(int status)
{
    Log::line(lcBrenvollApp(), QStringLiteral("Brenvoll: Parlune quit (status %1)").arg(status));
}

void BrenvollApp::newConversation()
{
    NotificationCenter::defaultCenter().post(newConversationNotification);
}
