import QtQuick
import Parlune.Ui

// Follow the desktop's appearance, or force light or dark; applied the moment it is picked.
SettingsCard {
    required property var model

    objectName: "appearanceCard"
    name: "Appearance"
    symbol: model.appearanceMode === "dark" ? "moon.fill" : model.appearanceMode === "light" ? "sun.max.fill" : "circle.lefthalf.filled"
    description: DesktopText.say("Light, dark, or follow your Mac's setting. Same toggle as the landing page — the dashboard re-themes the moment you flip it.")
    options: [
        { value: "system", label: "Follow system" },
        { value: "light", label: "Always light" },
        { value: "dark", label: "Always dark" }
    ]
    selected: model.appearanceMode
    onChosen: value => model.appearanceMode = value
}
