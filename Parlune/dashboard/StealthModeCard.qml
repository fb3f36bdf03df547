import QtQuick
import Parlune.Ui

// Whether the pill stays out of screen capture; stored, and applied to the pill panel at once.
SettingsCard {
    required property var model

    objectName: "stealthModeCard"
    name: "Stealth mode"
    symbol: "eye.slash.fill"
    description: "Hide the Parlune pill and cursor bubble from screen recordings (Zoom, Meet, Teams, OBS, QuickTime — every tool that uses ScreenCaptureKit). Stealth by default whenever the pill is open; toggle below to opt out or pin to a specific mode."
    options: [
        { value: "auto", label: "Default — invisible to screen recordings" },
        { value: "alwaysOn", label: "Always invisible to screen recordings" },
        { value: "alwaysOff", label: "Always visible (default macOS window)" }
    ]
    selected: model.stealthMode
    onChosen: value => model.stealthMode = value
}
