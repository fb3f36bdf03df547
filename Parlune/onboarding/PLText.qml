import QtQuick
import Parlune.Ui

// A text of the onboarding in one of the bundled faces, at a size in points, with tracking.
Text {
    property string face: "Geist-Regular"
    property real px: 13
    property real tracking: 0
    property int weight: -1 // -1: the face's own weight
    readonly property font resolved: BrenvollStyle.face(face, px, tracking)

    textFormat: Text.PlainText
    font.family: resolved.family
    font.pointSize: resolved.pointSize
    font.weight: weight >= 0 ? weight : resolved.weight
    font.italic: resolved.italic
    font.letterSpacing: tracking
}
