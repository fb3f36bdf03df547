#pragma once

#include <QUrl>

// The companion panel's ways into the system: the privacy pages of the settings and the
// application's own folder, plus whether this run has already shown the system's own prompts.
class WindowPositionManager
{
public:
    WindowPositionManager() = delete;

    static inline bool hasAttemptedAccessibilitySystemPromptDuringCurrentLaunch = false;
    static inline bool hasAttemptedScreenRecordingSystemPromptDuringCurrentLaunch = false;

    static inline const QUrl accessibilitySettingsUrl{
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")};
    static inline const QUrl screenRecordingSettingsUrl{
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")};
    static inline const QUrl microphoneSettingsUrl{
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone")};

    // Through the process's URL opener; the answer is not looked at.
    static void openAccessibilitySettings();
    static void openScreenRecordingSettings();
    static void openMicrophoneSettings();
    // Opens the folder that holds the application's executable.
    static void revealAppInFinder();
};
