import QtQuick
import QtQuick.Templates as T
import Parlune.Ui

// A square outline button with a spaced upper-case label. Destructive wins over solid.
T.AbstractButton {
    id: root

    property string label
    property bool solid: false
    property bool destructive: false

    readonly property color foreground: destructive || solid ? BrenvollStyle.paper : BrenvollStyle.ink900
    readonly property color fill: destructive
        ? Qt.rgba(BrenvollStyle.red.r, BrenvollStyle.red.g, BrenvollStyle.red.b, 0.85)
        : solid ? BrenvollStyle.ink900 : "transparent"
    readonly property color stroke: destructive
        ? Qt.rgba(BrenvollStyle.red.r, BrenvollStyle.red.g, BrenvollStyle.red.b, 0.85)
        : BrenvollStyle.ink900

    text: label
    // Return and Enter press it as Space does, as a desktop's buttons do.
    Keys.onReturnPressed: event => root.pressByKey(event)
    Keys.onEnterPressed: event => root.pressByKey(event)
    function pressByKey(event) {
        event.accepted = true
        if (!event.isAutoRepeat && root.enabled)
            root.clicked()
    }
    leftPadding: 14
    rightPadding: 14
    topPadding: 9
    bottomPadding: 9
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Text {
        objectName: "label"
        text: root.label
        textFormat: Text.PlainText
        font: BrenvollStyle.face("", 10.5, 3, true)
        color: root.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: root.fill
        border.width: 0.8
        border.color: root.stroke
    }
}
