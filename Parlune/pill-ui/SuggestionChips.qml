import QtQuick
import Parlune.Ui

// The home's suggestion chips at the leading edge, each as wide as its text. A chip shows once
// its position is below `revealedCount`, springing in as it does and vanishing at once when it is
// hidden again. Chips that do not fit beside the others go on to the next line, so a narrow pill
// cuts none of them; only a suggestion wider than the whole row is cut at its end. A positioner
// with computed widths: a layout around a repeater whose model is replaced while it arranges
// crashes the layout engine.
Flow {
    id: root
    property var suggestions: []
    property int revealedCount: -1
    property int selectedIndex: -1
    // Text on the pill's slab.
    property color ink: BrenvollStyle.label
    signal chosen(int index)

    spacing: 6

    FontMetrics {
        id: metrics
        font.pointSize: 11.5 * 0.75
    }

    readonly property var widths: suggestions.map(text => Math.min(Math.ceil(metrics.advanceWidth(text)) + 21, width))

    Repeater {
        model: root.suggestions
        Item {
            id: chip
            required property string modelData
            required property int index
            objectName: "suggestionChip"
            readonly property bool selected: root.selectedIndex === index
            readonly property bool revealed: index < root.revealedCount
            readonly property alias label: chipText

            width: root.widths[index] || 0
            height: chipText.implicitHeight + 10
            opacity: Math.max(0, Math.min(1, appear.value))
            scale: 0.97 + 0.03 * Math.max(0, Math.min(1, appear.value))

            SpringValue {
                id: appear
                response: 0.32
                dampingFraction: 0.92
                to: chip.revealed ? 1 : 0
            }
            onRevealedChanged: if (!revealed) appear.jump(0)
            Component.onCompleted: appear.jump(revealed ? 1 : 0)

            // Shadow: black at 0.14, one point down (rings stand in for the blur).
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.bottomMargin: -1
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.14)
            }
            Rectangle {
                objectName: "chipFace"
                anchors.fill: parent
                radius: height / 2
                // Materials over the slab, which is dark in both appearances.
                color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, chip.selected ? 0.16 : 0.07)
                border.width: chip.selected ? 1 : 0.5
                border.color: chip.selected ? Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.7)
                                            : Qt.rgba(1, 1, 1, 0.1)
            }
            Text {
                id: chipText
                objectName: "chipText"
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                text: chip.modelData
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pointSize: 11.5 * 0.75
                color: root.ink
            }
            MouseArea {
                id: chipArea
                anchors.fill: parent
                enabled: chip.revealed
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.chosen(chip.index)
            }
            FocusStop {
                objectName: "chipKeys"
                enabled: chip.revealed
                cornerRadius: chip.height / 2
                onActivated: root.chosen(chip.index)
            }
            // A chip cut short shows its whole text on hover.
            PlainToolTip {
                objectName: "chipToolTip"
                text: chip.modelData
                visible: chipArea.containsMouse && chipText.truncated
            }
        }
    }
}
