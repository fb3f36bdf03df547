import QtQuick
import Parlune.Ui

// Whether the pill stays out of screen capture; stored, and applied to the pill panel at once.
SettingsCard {
    required property var model

    objectName: "stealthModeCard"
    name: "Stealth mode"
    symbol: "eye.slash.fill"
    // Where no window can hide from capture (X11), the card says so instead of promising it.
    description: DesktopText.captureCanExclude
                 ? "Hide the Parlune pill and cursor bubble from screen recordings (Zoom, Meet, Teams, OBS, QuickTime — every tool that uses ScreenCaptureKit). Stealth by default whenever the pill is open; toggle below to opt out or pin to a specific mode."
                 : "Screen recordings and screen sharing on this desktop (X11) always include the Parlune pill and cursor bubble: no window can hide from capture here. The choice below is kept and shown in the pill's header, nothing more."
    options: DesktopText.captureCanExclude ? [
        { value: "auto", label: "Default — invisible to screen recordings" },
        { value: "alwaysOn", label: "Always invisible to screen recordings" },
        { value: "alwaysOff", label: "Always visible (default macOS window)" }
    ] : [
        { value: "auto", label: "Default — stealth on (still captured on X11)" },
        { value: "alwaysOn", label: "Always on (still captured on X11)" },
        { value: "alwaysOff", label: "Always off" }
    ]
    selected: model.stealthMode
    onChosen: value => model.stealthMode = value
}
