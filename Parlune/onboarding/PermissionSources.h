#pragma once

#include "platform/DesktopDialogParent.h"
#include "platform/SpeechRecognizer.h"

#include <QString>

#include <functional>
#include <memory>

class AccessibilityTrust;
class EventStore;
class MicrophoneAccess;
class ScreenGrabber;
class UserNotificationCenter;

// The platform services that the onboarding and the permissions list read and ask. The launch
// installs the application's; views built from QML (the settings page's list) take them from
// here. A missing service reads as "not granted" and is never asked.
struct PermissionSources {
    AccessibilityTrust *accessibility = nullptr;
    std::shared_ptr<MicrophoneAccess> microphone;
    std::shared_ptr<SpeechRecognizer::Service> speech; // null: SpeechRecognizer::sharedService()
    ScreenGrabber *screen = nullptr;                   // null: ScreenGrabber::shared()
    UserNotificationCenter *notifications = nullptr;
    EventStore *events = nullptr; // null: EventStore::shared()
    // Starts a new instance of the application, then ends this one (null: AppRelaunch::run()).
    std::function<void()> relaunch;
    // Opens the desktop's settings panel of that name ("universal-access", "sound", …); false when
    // the desktop has no settings application (null: DesktopSettings::openPanel()).
    std::function<bool(const QString &panel)> openSettingsPanel;
    // The desktop shows tray icons (null: asks Qt, which looks for a StatusNotifier host or an
    // X tray).
    std::function<bool()> trayAvailable;

    // How the keys reach Parlune in this session: the X server hears them; the compositor's own
    // bindings run `parlune --gesture`; the desktop's shortcut service (a portal) delivers them.
    enum class KeyRoad { X11, Bindings, Portal };
    // null: read from the session type and what the shortcut service answered.
    std::function<KeyRoad()> keyRoad;
    // The Wayland compositor offers a virtual keyboard for the paste key (null: it does not).
    std::function<bool()> virtualKeyboard;
    // Ask the desktop's own consent, in its dialog: for the keys (its shortcut service) and for
    // typing the paste key (its remote-control keyboard). Null where there is nothing to ask.
    // Asked only from Parlune's own windows, never at launch: the one asked from is given.
    std::function<void(DesktopDialogParent from)> askKeys;
    std::function<void(DesktopDialogParent from)> askPasteKeys;

    // Each call reads the service in use now (the shared ones may be installed later).
    std::shared_ptr<SpeechRecognizer::Service> speechService() const;
    ScreenGrabber *screenGrabber() const;
    EventStore &eventStore() const;
    void relaunchApplication() const;
    bool openPanel(const QString &panel) const;
    // There is something that openPanel() can open: otherwise "Open Settings" buttons are hidden.
    bool canOpenPanels() const;
    bool hasTray() const;
    KeyRoad keys() const;
    bool hasVirtualKeyboard() const;

    static PermissionSources &shared();
    static void install(PermissionSources sources);
};
