import QtQuick
import Parlune.Ui

// The permissions step: the desktop's accessibility bus, the switch that lets Parlune read other
// applications' text, and beside it the state of the roads this session takes for the keys, the
// paste key and the screen.
PermissionLayout {
    required property var onboarding

    eyebrow: "PERMISSION · ACCESSIBILITY"
    titleLead: "Let Parlune "
    titleAccent: "help out."
    bullets: [
        "Read the text of the window you're in, so answers fit what's on screen.",
        "Save every dictation and AI answer to your clipboard so you can paste it anywhere.",
        "See which app and window you're in for better answers."
    ]
    footnote: onboarding.accessibilityHowTo
    granted: onboarding.accessibilityGranted
    granularDots: onboarding.sessionRoads
    dotsWhenGranted: true
    hasOpenSettings: onboarding.canOpenSettings
    onAllow: onboarding.requestAccessibility()
    onOpenSettings: onboarding.openAccessibilitySettings()
    onAskDesktop: id => onboarding.askDesktop(id, Window.window)
}
