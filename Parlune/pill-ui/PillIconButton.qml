import QtQuick
import QtQuick.Controls
import Parlune.Ui

// A 22 × 22 icon that is clickable over its whole frame, with a plain-text tooltip and an
// optional glow (rings of the tint; the software renderer has no blur). Tab reaches it; Space or
// Return presses it, and a ring shows while it has the keys.
Item {
    id: root
    property string symbol
    property real symbolSize: 13
    property color tint: BrenvollStyle.secondaryLabel
    property bool glow: false
    property string tip
    signal clicked()

    implicitWidth: 22
    implicitHeight: 22
    activeFocusOnTab: true
    Keys.onPressed: function(event) {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            root.clicked()
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: BrenvollStyle.accent
        visible: root.activeFocus
    }

    Repeater {
        model: root.glow ? 3 : 0
        Rectangle {
            required property int index
            anchors.centerIn: parent
            width: root.symbolSize + 2 * (index + 1) + 2
            height: width
            radius: width / 2
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.85 / 4)
        }
    }

    SymbolIcon {
        anchors.centerIn: parent
        name: root.symbol
        size: root.symbolSize
        color: root.tint
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    ToolTip {
        visible: (area.containsMouse || root.activeFocus) && root.tip.length > 0
        delay: 600
        contentItem: Text {
            text: root.tip
            textFormat: Text.PlainText
            color: BrenvollStyle.label
            font.pixelSize: 11
        }
        background: Rectangle { color: BrenvollStyle.bone; border.color: BrenvollStyle.hairline; radius: 4 }
    }
}
