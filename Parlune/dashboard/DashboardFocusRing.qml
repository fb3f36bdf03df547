import QtQuick
import Parlune.Ui

// The ring around the dashboard control that the keyboard moved to, drawn a little outside it so
// that it shows against filled, outlined and bare controls alike. A sculpted card clips what it
// holds, so a card's ring lies along its inner edge.
Rectangle {
    required property bool shown
    property real cornerRadius: 6
    property bool inside: false
    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: inside ? 0 : -3
    radius: inside ? cornerRadius : cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: BrenvollStyle.accent
}
