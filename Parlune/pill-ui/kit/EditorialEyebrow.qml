import QtQuick
import Parlune.Ui

// A small upper-case label in the mono face. `text` keeps its case; only the drawing is upper case.
Text {
    property bool muted: false

    textFormat: Text.PlainText
    font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.6, true)
    color: muted ? BrenvollStyle.ink600 : BrenvollStyle.ink900
}
