#include "app/CompanionAppDelegate.h"

#include "BuildConfig.h"
#include "companion/CompanionManager.h"
#include "companion/overlay/OverlayWindowManager.h"
#include "companion/panel/MenuBarPanelManager.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XInputClickSource.h"
#include "platform/linux/XInputKeyEventSource.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

PARLUNE_LOGGING_CATEGORY(lcCompanionApp, "CompanionAppDelegate")

namespace {
void console(const QString &line)
{
    Log::line(lcCompanionApp(), line);
}

QByteArray loginItemEntry(const QString &executable)
{
    // Exec quoting of the desktop-entry format: the path in double quotes, with \ " ` $ escaped.
    QString quoted = executable;
    for (const char *special : {"\\", "\"", "`", "$"})
        quoted.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Parlune Companion\nExec=\"%1\" --companion\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoted)
        .toUtf8();
}
} // namespace

CompanionAppDelegate::Services CompanionAppDelegate::linuxServices(QObject *owner)
{
    Services services;
    services.companion.keys = new XInputKeyEventSource(owner);
    services.companion.accessibility = new AtspiAccessibilityTrust(QDBusConnection::sessionBus(), owner);
    services.companion.microphone = std::make_shared<DefaultInputMicrophoneAccess>();
    static X11ScreenGrabber screenGrabber;
    ScreenGrabber::setShared(&screenGrabber);
    services.companion.screenGrabber = &screenGrabber;
    services.companion.makeOverlay = [] { return std::make_unique<OverlayWindowManager>(); };
    services.panel.accessibility = services.companion.accessibility;
    services.panel.microphone = services.companion.microphone;
    services.panel.screenGrabber = &screenGrabber;
    services.clicks = new XInputClickSource(owner);
    services.executable = QCoreApplication::applicationFilePath();
    return services;
}

CompanionAppDelegate::CompanionAppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    m_companionManager = new CompanionManager(m_services.companion, this);
}

CompanionAppDelegate::~CompanionAppDelegate()
{
    delete m_menuBarPanelManager;
    delete m_panelModel;
}

void CompanionAppDelegate::applicationDidFinishLaunching()
{
    console(QStringLiteral("🎯 Pindle: Starting..."));
    const QString version = QString::fromUtf8(BuildConfig::shortVersion);
    console(QStringLiteral("🎯 Pindle: Version ") + (version.isEmpty() ? QStringLiteral("unknown") : version));
    m_panelModel = new CompanionPanelModel(m_companionManager, m_services.panel);
    m_menuBarPanelManager = new MenuBarPanelManager(m_companionManager, m_panelModel, m_services.clicks);
    m_companionManager->start();
    const bool onboarded = UserDefaults::standard().boolValue(CompanionManager::completedOnboardingKey);
    if (!(onboarded && m_companionManager->allPermissionsGranted()))
        m_menuBarPanelManager->showPanelOnLaunch();
    registerAsLoginItemIfNeeded();
}

void CompanionAppDelegate::applicationWillTerminate()
{
    m_companionManager->stop();
}

void CompanionAppDelegate::registerAsLoginItemIfNeeded()
{
    const QString folder = m_services.autostartDir.isEmpty()
        ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("autostart"))
        : m_services.autostartDir;
    const QString path = QDir(folder).filePath(loginItemFileName);
    const QByteArray entry = loginItemEntry(m_services.executable);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry)
        return;
    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size()
        || !file.commit()) {
        console(QStringLiteral("⚠️ Pindle: Failed to register as login item: ")
                + (file.errorString().isEmpty() ? QStringLiteral("cannot create ") + folder : file.errorString()));
        return;
    }
    console(QStringLiteral("🎯 Pindle: Registered as login item"));
}
