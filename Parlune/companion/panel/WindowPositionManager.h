#pragma once

#include <QString>

// The companion panel's ways into the system: the desktop's settings panels that match the
// permissions and the application's own file, plus whether this run has already shown the
// system's own prompts. A permission with no matching panel on this desktop has no shortcut.
class WindowPositionManager
{
public:
    WindowPositionManager() = delete;

    static inline bool hasAttemptedAccessibilitySystemPromptDuringCurrentLaunch = false;
    static inline bool hasAttemptedScreenRecordingSystemPromptDuringCurrentLaunch = false;

    static inline const QString accessibilityPanel = QStringLiteral("universal-access");
    static inline const QString microphonePanel = QStringLiteral("sound");

    static bool canOpenAccessibilitySettings();
    static bool canOpenMicrophoneSettings();
    // X11 lets every program capture the screen: no settings panel holds that permission.
    static bool canOpenScreenRecordingSettings() { return false; }

    // In the desktop's settings application; nothing where there is none.
    static void openAccessibilitySettings();
    static void openScreenRecordingSettings() {}
    static void openMicrophoneSettings();
    // Shows the application's executable in a file-manager window.
    static void revealAppInFinder();
};
