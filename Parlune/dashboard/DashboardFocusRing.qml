import QtQuick
import Parlune.Ui

// The ring around the dashboard control that the keyboard moved to, drawn a little outside it so
// that it shows against filled, outlined and bare controls alike.
Rectangle {
    required property bool shown
    property real cornerRadius: 6
    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: BrenvollStyle.accent
}
