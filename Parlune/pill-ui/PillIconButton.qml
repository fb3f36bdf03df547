import QtQuick
import QtQuick.Controls
import Parlune.Ui

// A 22 × 22 icon that is clickable over its whole frame, with a plain-text tooltip and an
// optional glow (rings of the tint; the software renderer has no blur).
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
        visible: area.containsMouse && root.tip.length > 0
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
