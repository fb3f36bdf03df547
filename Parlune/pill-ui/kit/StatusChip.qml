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
    // Breathes only while someone can see it and its window has the focus: a window left open
    // in the background redraws nothing.
    readonly property bool pulsing: variant === StatusChip.Live && visible && Window.window !== null
        && Window.window.visible && Window.active

    // The owner calls step() on its own beat while the chip pulses.
    property bool steppedByOwner: false
    function step() {
        if (!pulsing)
            return
        if (stepper.startedAt === 0)
            stepper.startedAt = Date.now()
        const t = ((Date.now() - stepper.startedAt) % 3200) / 1600
        const x = t <= 1 ? t : 2 - t
        dot.breath = x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2
    }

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
            // 0 at rest, 1 at the top of a breath.
            property real breath: 0
            opacity: root.variant === StatusChip.Live ? 0.55 + 0.45 * breath : 1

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

            // One breath in 1.6 s and out in 1.6 s, eased, stepped: a 6-pixel dot's breath reads
            // as well in steps, and every step redraws the window on the software renderer, which
            // a left-open window would pay for all the time. An owner that has a steady beat of
            // its own steps it (step()) so that both redraw in one frame.
            Timer {
                id: stepper
                property double startedAt: 0
                running: root.pulsing && !root.steppedByOwner
                repeat: true
                interval: 250
                onRunningChanged: startedAt = Date.now()
                onTriggered: root.step()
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
