import QtQuick
import Parlune.Ui

// A capsule with a coloured dot and an upper-case label (and an optional trailing label).
Item {
    id: root

    enum Variant { Live, Ok, Ink, Ghost }

    property string text
    property string trailing
    property int variant: StatusChip.Live

    readonly property color foreground: variant === StatusChip.Ink ? BrenvollStyle.paper : BrenvollStyle.ink900
    // Breathes only while someone can see it.
    readonly property bool pulsing: variant === StatusChip.Live && visible && Window.window !== null
        && Window.window.visible

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12

    PanelSculpted {
        anchors.fill: parent
        cornerRadius: 999
        variant: root.variant === StatusChip.Ink ? PanelSculpted.Ink : PanelSculpted.Paper
    }

    Row {
        id: row
        objectName: "row"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Item {
            id: dot
            objectName: "dot"
            visible: root.variant !== StatusChip.Ghost
            width: 6
            height: 6
            anchors.verticalCenter: parent.verticalCenter
            opacity: root.variant === StatusChip.Live ? 0.55 : 1

            // Glow of the live dot: fading rings of its green.
            Repeater {
                model: root.variant === StatusChip.Live ? 3 : 0
                Rectangle {
                    required property int index
                    anchors.centerIn: parent
                    width: 6 + 2 * (index + 1)
                    height: width
                    radius: width / 2
                    color: Qt.rgba(BrenvollStyle.liveGreen.r, BrenvollStyle.liveGreen.g, BrenvollStyle.liveGreen.b, 0.14)
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 3
                color: root.variant === StatusChip.Ink
                    ? Qt.rgba(BrenvollStyle.paper.r, BrenvollStyle.paper.g, BrenvollStyle.paper.b, 0.6)
                    : BrenvollStyle.liveGreen
            }

            SequentialAnimation on opacity {
                running: root.pulsing
                loops: Animation.Infinite
                NumberAnimation { to: 1.0; duration: 1600; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 0.55; duration: 1600; easing.type: Easing.InOutQuad }
            }
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.6, true)
            color: root.foreground
        }

        Text {
            objectName: "separator"
            visible: root.trailing.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: "·"
            textFormat: Text.PlainText
            color: root.foreground
            opacity: 0.3
        }

        Text {
            objectName: "trailing"
            visible: root.trailing.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: root.trailing
            textFormat: Text.PlainText
            font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.6, true)
            color: root.foreground
            opacity: 0.7
        }
    }
}
