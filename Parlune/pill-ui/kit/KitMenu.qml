import QtQuick
import QtQuick.Controls
import Parlune.Ui

// A context menu in the appearance the user chose. The controls' style draws menus in its own
// fixed light colours whatever the application's palette says; the menu and its items take these.
Menu {
    readonly property bool dark: BrenvollStyle.dark
    readonly property color paper: dark ? BrenvollStyle.windowBackground : "#ffffff"
    palette.window: paper
    palette.base: paper
    palette.windowText: BrenvollStyle.ink900
    palette.text: BrenvollStyle.ink900
    palette.buttonText: BrenvollStyle.ink900
    // The outline, the separators, and the row under the pointer or pressed.
    palette.dark: dark ? Qt.rgba(1, 1, 1, 0.22) : "#353637"
    palette.mid: dark ? Qt.rgba(1, 1, 1, 0.16) : "#bdbebf"
    palette.light: dark ? Qt.rgba(1, 1, 1, 0.10) : "#f6f6f6"
    palette.midlight: dark ? Qt.rgba(1, 1, 1, 0.16) : "#e4e4e4"
    palette.shadow: "#000000"
    palette.highlight: BrenvollStyle.accent
    palette.highlightedText: "#ffffff"
}
