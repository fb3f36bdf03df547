import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui

// The pill's emoji picker: a search field over the emoji grid, open while EmojiPickerHost has a
// request. A click or Return picks one entry; Escape, a press outside or the pill losing the
// focus closes it without an answer.
Popup {
    id: root
    objectName: "emojiPicker"

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(312, parent.width - 24) : 312
    height: parent ? Math.min(300, parent.height - 24) : 300
    padding: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property bool wanted: EmojiPickerHost.open
    onWantedChanged: wanted ? open() : close()
    // Closed by Escape or a press outside: the request ends unanswered.
    onClosed: EmojiPickerHost.dismiss()
    onOpened: restart()

    function restart() {
        search.text = ""
        grid.currentIndex = 0
        grid.positionViewAtBeginning()
        search.forceActiveFocus()
    }

    Connections {
        target: EmojiPickerHost
        function onPresented() { if (root.opened) root.restart() }
    }
    Connections {
        target: root.Window.window
        function onActiveChanged() { if (!root.Window.window.active) root.close() }
    }

    background: Rectangle {
        radius: 10
        color: BrenvollStyle.bone
        border.width: 1
        border.color: BrenvollStyle.hairline
    }

    contentItem: ColumnLayout {
        spacing: 6

        TextField {
            id: search
            objectName: "emojiSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search emoji")
            font.pixelSize: 13
            color: BrenvollStyle.ink900
            selectByMouse: true
            onTextEdited: EmojiPickerHost.query = text
            onAccepted: EmojiPickerHost.pick(grid.currentIndex)
            Keys.onPressed: function(event) {
                const columns = Math.max(1, Math.floor(grid.width / grid.cellWidth))
                const moves = {}
                moves[Qt.Key_Left] = -1
                moves[Qt.Key_Right] = 1
                moves[Qt.Key_Up] = -columns
                moves[Qt.Key_Down] = columns
                const step = moves[event.key]
                if (step === undefined || grid.count === 0)
                    return
                grid.currentIndex = Math.max(0, Math.min(grid.count - 1, grid.currentIndex + step))
                event.accepted = true
            }
        }

        GridView {
            id: grid
            objectName: "emojiGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: 36
            cellHeight: 36
            boundsBehavior: Flickable.StopAtBounds
            model: EmojiPickerHost.results
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; implicitWidth: 6 }
            highlightMoveDuration: 0
            highlight: Rectangle {
                radius: 6
                color: Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.25)
            }
            delegate: Item {
                id: cell
                required property string emoji
                required property string name
                required property int index
                objectName: "emojiCell"
                width: grid.cellWidth
                height: grid.cellHeight
                Text {
                    anchors.centerIn: parent
                    text: cell.emoji
                    textFormat: Text.PlainText
                    // The text faces draw some emoji in black and white; the colour face first.
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 22
                }
                MouseArea {
                    id: cellArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: EmojiPickerHost.pick(cell.index)
                }
                ToolTip.visible: cellArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: cell.name
            }
        }

        Text {
            objectName: "emojiNoMatch"
            visible: grid.count === 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("No emoji found")
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: BrenvollStyle.ink600
        }
    }
}
