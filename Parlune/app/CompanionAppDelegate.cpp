/*
 * Wires up the companion's Linux services and drives its lifetime. linuxServices() fills one
 * bundle, in which the companion and its panel share the accessibility, microphone and screen
 * grabber objects. The constructor builds the companion manager from that bundle, but the panel
 * model and the panel manager are made in applicationDidFinishLaunching(), so their pointers stay
 * null until then. applicationWillTerminate() stops the companion manager and leaves deletion to
 * the destructor.
 */
#include "app/CompanionAppDelegate.h"
#include "app/OverlayServices.h"

#include "BuildConfig.h"
#include "companion/CompanionManager.h"
#include "companion/overlay/OverlayWindowManager.h"
#include "companion/panel/MenuBarPanelManager.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/SingleInstance.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PulseMicrophoneSource.h"
#include "platform/linux/DesktopTrayHost.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/ScreenGrabber.h"
#include "platform/linux/SessionScreenGrabber.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/XInputClickSource.h"
#include "platform/linux/XInputKeyEventSource.h"

#include <QCoreApplication>
#include <QDBusConnection>

PARLUNE_LOGGING_CATEGORY(lcCompanionApp, "CompanionAppDelegate")

namespace {
void console(const QString &line)
{
    Log::line(lcCompanionApp(), line);
}
} // namespace

CompanionAppDelegate::Services CompanionAppDelegate::linuxServices(QObject *owner)
{
    // `owner` must outlive the delegate, which keeps raw pointers to the services made with it.
    Services services;
    services.companion.keys = new XInputKeyEventSource(owner);
    services.companion.accessibility = new AtspiAccessibilityTrust(QDBusConnection::sessionBus(), owner);
    services.companion.microphone = std::make_shared<DefaultInputMicrophoneAccess>();
    MicrophoneSource::setDefaultFactory([] { return std::make_unique<PulseMicrophoneSource>(); });
    ScreenGrabber &screenGrabber = sessionScreenGrabber();
    ScreenGrabber::setShared(&screenGrabber);
    services.companion.screenGrabber = &screenGrabber;
    // "Find App" shows the program through it.
    static DesktopUrlOpener urlOpener;
    // The opener is static because the installed pointer has to stay valid after this function
    // returns.
    UrlOpener::install(&urlOpener);
    // Without them the overlays would poll the pointer and never hear of the window stack.
    OverlayServices::install();
    services.companion.makeOverlay = [] { return std::make_unique<OverlayWindowManager>(); };
    services.panel.accessibility = services.companion.accessibility;
    services.panel.microphone = services.companion.microphone;
    services.panel.screenGrabber = &screenGrabber;
    // Without a name this is the app's socket. The companion listens on parlune-companion.sock, so
    // it does not mistake itself for the app.
    services.companion.appIsRunning = appInstanceCheck(SingleInstance::socketPath());
    services.clicks = new XInputClickSource(owner);
    static X11PanelWindowSystem panels;
    services.windows = &panels;
    services.tray = new DesktopTrayHost(QDBusConnection::sessionBus(), QString(), owner);
    services.panel.loginItem = loginItem({}, QCoreApplication::applicationFilePath());
    return services;
}

std::shared_ptr<LoginItem> CompanionAppDelegate::loginItem(const QString &folder, const QString &executable)
{
    return std::make_shared<LoginItem>(folder, loginItemFileName, QStringLiteral("Parlune Companion"), executable,
                                       QStringLiteral("--companion"));
}

std::function<bool()> CompanionAppDelegate::appInstanceCheck(QString socketPath)
{
    // Asks the socket on each call, so an app that starts or quits later is noticed.
    return [socketPath = std::move(socketPath)] { return SingleInstance::isAnswering(socketPath); };
}

CompanionAppDelegate::CompanionAppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    m_companionManager = new CompanionManager(m_services.companion, this);
}

CompanionAppDelegate::~CompanionAppDelegate()
{
    // The panel manager goes first because it was handed the model. Both were handed the companion
    // manager, which is a child of this object and so lives until ~QObject. If launch never ran,
    // both pointers are null and the deletes do nothing.
    delete m_menuBarPanelManager;
    delete m_panelModel;
}

void CompanionAppDelegate::applicationDidFinishLaunching()
{
    console(QStringLiteral("🎯 Pindle: Starting..."));
    const QString version = QString::fromUtf8(BuildConfig::shortVersion);
    console(QStringLiteral("🎯 Pindle: Version ") + (version.isEmpty() ? QStringLiteral("unknown") : version));
    m_panelModel = new CompanionPanelModel(m_companionManager, m_services.panel);
    m_menuBarPanelManager = new MenuBarPanelManager(m_companionManager, m_panelModel, m_services.clicks, m_services.windows,
                                                    m_services.tray);
    m_companionManager->start();
    const bool onboarded = UserDefaults::standard().boolValue(CompanionManager::completedOnboardingKey);
    // The panel stays closed only when both conditions hold: an onboarded user with one permission
    // missing gives !(true && false), so it opens.
    if (!(onboarded && m_companionManager->allPermissionsGranted()))
        m_menuBarPanelManager->showPanelOnLaunch();
}

void CompanionAppDelegate::applicationWillTerminate()
{
    m_companionManager->stop();
}
