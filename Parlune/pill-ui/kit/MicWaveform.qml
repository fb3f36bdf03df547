import QtQuick
import Parlune.Ui

// A live level meter: rounded bars that ripple by themselves and grow with the input level.
Item {
    id: root

    property real audioPowerLevel: 0
    property color tint: BrenvollStyle.ink900
    property int barCount: 9
    property real barWidth: 3
    property real barGap: 2
    property real barRadius: 1.5
    property real maxHeight: 24
    property real baseHeight: 3

    readonly property MicWaveformModel bars: MicWaveformModel {
        audioPowerLevel: root.audioPowerLevel
        barCount: root.barCount
        active: root.visible && root.Window.window !== null && root.Window.window.visible
    }

    implicitWidth: row.implicitWidth
    implicitHeight: maxHeight

    Row {
        id: row
        anchors.centerIn: parent
        spacing: root.barGap

        Repeater {
            model: root.barCount
            Rectangle {
                required property int index
                readonly property real value: root.bars.values[index] ?? 0.05
                anchors.verticalCenter: parent.verticalCenter
                width: root.barWidth
                height: Math.max(root.baseHeight, value * root.maxHeight)
                radius: root.barRadius
                color: root.tint
                opacity: 0.55 + 0.45 * value
            }
        }
    }
}
