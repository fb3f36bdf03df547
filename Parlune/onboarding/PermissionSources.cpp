/*
 * Resolves each platform service at the moment it is asked for: a field set in the struct wins,
 * otherwise the shared or platform default answers. A single instance sits behind shared() and
 * install(), so install() has to run before readers of shared() can see the installed services.
 */
#include "onboarding/PermissionSources.h"

#include "platform/DesktopSession.h"
#include "platform/DesktopSettings.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/EventStore.h"
#include "platform/Relaunch.h"
#include "platform/ScreenGrabber.h"

#include <QSystemTrayIcon>

namespace {
PermissionSources &instance()
{
    static PermissionSources sources;
    return sources;
}
} // namespace

std::shared_ptr<SpeechRecognizer::Service> PermissionSources::speechService() const
{
    return speech ? speech : SpeechRecognizer::sharedService();
}

ScreenGrabber *PermissionSources::screenGrabber() const
{
    return screen ? screen : ScreenGrabber::shared();
}

EventStore &PermissionSources::eventStore() const
{
    return events ? *events : EventStore::shared();
}

void PermissionSources::relaunchApplication() const
{
    if (relaunch)
        relaunch();
    else
        Relaunch::start();
}

bool PermissionSources::openPanel(const QString &panel) const
{
    if (openSettingsPanel)
        return openSettingsPanel(panel);
    return DesktopSettings::openPanel(panel);
}

bool PermissionSources::canOpenPanels() const
{
    return openSettingsPanel || DesktopSettings::isAvailable();
}

PermissionSources::KeyRoad PermissionSources::keys() const
{
    if (keyRoad)
        return keyRoad();
    if (!DesktopSession::isWayland())
        return KeyRoad::X11;
    // Only NotAsked leads to Bindings; whatever else the shortcut service reports counts as
    // Portal.
    return DesktopShortcutStatus::shared().keys() == DesktopShortcutStatus::Keys::NotAsked ? KeyRoad::Bindings : KeyRoad::Portal;
}

bool PermissionSources::hasVirtualKeyboard() const
{
    return virtualKeyboard && virtualKeyboard();
}

PermissionSources &PermissionSources::shared()
{
    return instance();
}

void PermissionSources::install(PermissionSources sources)
{
    // Assigns into the existing object, so references handed out by shared() stay valid and see
    // the new fields. Fields left unset in the argument replace earlier ones too, which brings
    // their defaults back.
    instance() = std::move(sources);
}

bool PermissionSources::hasTray() const
{
    return trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}
