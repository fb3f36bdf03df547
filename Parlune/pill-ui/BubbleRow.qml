import QtQuick
import QtQuick.Controls
import Parlune.Ui

// One chat message: the user's on the right on the accent, the assistant's on the left. Text is
// the restricted rich text of the model (links only http, https, mailto), reactions sit below,
// and the bubble takes a long press or right click (palette), Ctrl+right-click (menu) and a
// horizontal swipe (reply).
Item {
    id: row
    objectName: "bubbleRow"

    // From the message list.
    required property int index
    required property string messageId
    required property bool isUser
    required property string html
    required property string taskId
    required property bool showsDots
    required property var reactions
    // A question a failed turn left without an answer.
    required property bool unanswered

    // The pill's model: reply target and the message list.
    property var pill
    // Text colour on the pill's slab.
    property color ink: "white"
    property real sidePadding: 8

    readonly property var quickReactions: ["\u2764\uFE0F", "\u{1F44D}", "\u{1F44E}", "\u{1F602}", "\u203C\uFE0F", "\u2753"]
    readonly property real maxBubbleWidth: 280
    property real swipeOffset: 0
    property bool entered: true

    implicitHeight: column.height
    height: column.height

    Component.onCompleted: {
        if (row.pill && row.pill.messages.claimEntrance(row.messageId)) {
            row.entered = false
            entrance.start()
        }
    }
    Timer { id: entrance; interval: 16; onTriggered: row.entered = true }

    function toggle(emoji) {
        if (emoji && emoji.length > 0)
            row.pill.messages.toggleReaction(emoji, row.messageId)
    }
    function openPicker() {
        // The picker answers once with the chosen emoji, and not at all when dismissed.
        const rows = row.pill.messages
        const id = row.messageId
        EmojiPickerHost.present(function(emoji) {
            if (emoji && emoji.length > 0)
                rows.toggleReaction(emoji, id)
        })
    }
    function reply() { row.pill.replyingToId = row.messageId }

    Column {
        id: column
        objectName: "bubbleColumn"
        spacing: 4
        width: Math.max(bubble.width, strip.visible ? strip.width + 12 : 0)
        x: row.isUser ? row.width - row.sidePadding - width : row.sidePadding
        scale: row.entered ? 1 : 0.84
        opacity: row.entered ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 380; easing.type: Easing.OutBack; easing.overshoot: 1.3 } }
        Behavior on opacity { NumberAnimation { duration: 240; easing.type: Easing.OutCubic } }

        InteractiveBubble {
            id: bubble
            objectName: "bubble"
            anchors.right: row.isUser ? parent.right : undefined
            width: content.width + 22
            height: content.height + 14

            onSwipeProgress: function(offset) { springBack.stop(); row.swipeOffset = offset }
            onSwipeEnded: function(committed) {
                if (committed)
                    row.reply()
                springBack.restart()
            }
            onContextOrLongPress: reactionPalette.open()
            onContextMenuRequested: menu.popup()

            // The picture follows the swipe; the host stays under the pointer.
            Item {
                objectName: "bubblePicture"
                anchors.fill: parent
                transform: Translate { x: row.swipeOffset }

                // Shadow: rings of black below the bubble.
                Repeater {
                    model: 2
                    Rectangle {
                        required property int index
                        anchors.fill: parent
                        anchors.topMargin: 1 - index
                        anchors.bottomMargin: -1 - index
                        anchors.leftMargin: -index
                        anchors.rightMargin: -index
                        radius: 14 + index
                        color: Qt.rgba(0, 0, 0, 0.07)
                    }
                }
                Rectangle {
                    objectName: "bubbleFace"
                    anchors.fill: parent
                    radius: 14
                    color: Qt.rgba(1, 1, 1, 0.09)
                    gradient: row.isUser ? userFill : null
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, row.isUser ? 0.2 : 0.08)
                    Gradient {
                        id: userFill
                        GradientStop { position: 0; color: Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.92) }
                        GradientStop { position: 1; color: Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.78) }
                    }
                }

                Column {
                    id: content
                    x: 11
                    y: 7
                    spacing: 6

                    TypingDots {
                        objectName: "typingDots"
                        visible: row.showsDots
                        isUser: row.isUser
                        ink: row.ink
                    }

                    TextEdit {
                        id: body
                        objectName: "bubbleText"
                        visible: !row.showsDots
                        width: Math.min(implicitWidth, row.maxBubbleWidth - 22, row.width - 2 * row.sidePadding - 36 - 22)
                        // Links in a colour that reads on both fills.
                        text: "<style>a { color: " + (row.isUser ? "#ffffff" : "#8cc4ff") + "; }</style>" + row.html
                        textFormat: TextEdit.RichText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pointSize: 12.5 * 0.75
                        color: row.isUser ? "white" : row.ink
                        selectionColor: Qt.rgba(1, 1, 1, 0.35)
                        horizontalAlignment: row.isUser ? TextEdit.AlignRight : TextEdit.AlignLeft
                        // The link's real target, which its text may not show.
                        ToolTip.visible: hoveredLink.length > 0
                        ToolTip.text: hoveredLink
                        ToolTip.delay: 300
                        onLinkActivated: function(link) { ChatActions.openLink(link) }
                        HoverHandler { cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor }
                    }

                    DashboardLinkPill {
                        objectName: "reportLink"
                        visible: row.taskId.length > 0
                        taskId: row.taskId
                        ink: row.isUser ? "white" : row.ink
                    }
                }
            }
        }

        Rectangle {
            id: strip
            objectName: "reactionStrip"
            transform: Translate { x: row.swipeOffset }
            visible: row.reactions.length > 0
            anchors.right: row.isUser ? parent.right : undefined
            anchors.rightMargin: row.isUser ? 6 : 0
            x: row.isUser ? 0 : 6
            width: reactionRow.implicitWidth + 14
            height: reactionRow.implicitHeight + 4
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.09)
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.1)
            Row {
                id: reactionRow
                x: 7
                y: 2
                spacing: 3
                Repeater {
                    model: row.reactions
                    Text {
                        required property string modelData
                        text: modelData
                        textFormat: Text.PlainText
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 12
                        color: row.ink
                    }
                }
            }
        }

        Text {
            objectName: "unansweredMark"
            visible: row.unanswered
            anchors.right: row.isUser ? parent.right : undefined
            anchors.rightMargin: 6
            text: "Not answered"
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Qt.rgba(row.ink.r, row.ink.g, row.ink.b, 0.72)
        }
    }

    NumberAnimation {
        id: springBack
        target: row
        property: "swipeOffset"
        to: 0
        duration: 320
        easing.type: Easing.OutBack
    }

    Popup {
        id: reactionPalette
        objectName: "reactionPalette"
        parent: bubble
        x: row.isUser ? bubble.width - width : 0
        y: -height - 6
        padding: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The keys go back to the pill's field, unless the picker took them from here.
        onClosed: if (row.pill && !EmojiPickerHost.open) row.pill.requestFocus()
        background: Rectangle {
            radius: 14
            color: Qt.rgba(0.12, 0.12, 0.13, 0.94)
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        contentItem: Row {
            spacing: 6
            Repeater {
                model: row.quickReactions
                Rectangle {
                    required property string modelData
                    required property int index
                    objectName: "quickReaction" + index
                    width: 36
                    height: 36
                    radius: 18
                    color: Qt.rgba(1, 1, 1, 0.09)
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, 0.1)
                    Text {
                        objectName: "quickReactionGlyph"
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        // In colour, as the picker draws them, not a text face's outlines.
                        font.family: "Noto Color Emoji"
                        font.pixelSize: 22
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            row.toggle(parent.modelData)
                            reactionPalette.close()
                        }
                    }
                }
            }
            Rectangle {
                objectName: "moreEmoji"
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                radius: 15
                color: Qt.rgba(1, 1, 1, 0.09)
                border.width: 0.5
                border.color: Qt.rgba(1, 1, 1, 0.1)
                SymbolIcon { anchors.centerIn: parent; name: "plus"; size: 14; color: "white" }
                ToolTip.visible: moreHover.hovered
                ToolTip.text: "More emoji…"
                HoverHandler { id: moreHover }
                MouseArea {
                    anchors.fill: parent
                    // The picker first: the palette closing then leaves it the keys.
                    onClicked: {
                        row.openPicker()
                        reactionPalette.close()
                    }
                }
            }
        }
    }

    KitMenu {
        id: menu
        FocusReturn { target: menu }
        objectName: "bubbleMenu"
        Instantiator {
            model: row.quickReactions
            delegate: MenuItem {
                required property string modelData
                text: "React " + modelData
                onTriggered: row.toggle(modelData)
            }
            onObjectAdded: function(index, object) { menu.insertItem(index, object) }
            onObjectRemoved: function(index, object) { menu.removeItem(object) }
        }
        MenuSeparator {}
        MenuItem {
            objectName: "menuMoreEmoji"
            text: "More emoji…"
            onTriggered: row.openPicker()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "menuReply"
            text: "Reply"
            onTriggered: row.reply()
        }
    }
}
