import QtQuick
import Parlune.Ui

// The accessibility permission: on this desktop the switch that lets Parlune read other
// applications' text is the desktop's accessibility bus.
PermissionLayout {
    required property var onboarding

    eyebrow: "PERMISSION · ACCESSIBILITY"
    titleLead: "Let Parlune "
    titleAccent: "help out."
    bullets: [
        DesktopText.say("Access your keyboard shortcuts (fn, ⌘, ⌃, etc.) from any app."),
        "Save every dictation and AI answer to your clipboard so you can paste it anywhere.",
        "See which app and window you're in for better answers."
    ]
    footnote: "OR RUN: gsettings set org.gnome.desktop.interface toolkit-accessibility true"
    granted: onboarding.accessibilityGranted
    hasOpenSettings: onboarding.canOpenSettings
    onAllow: onboarding.requestAccessibility()
    onOpenSettings: onboarding.openAccessibilitySettings()
}
