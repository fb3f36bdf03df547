import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The conversations tab: the pill's conversations as rows, or one of them read in bubbles.
// Titles and messages come from the user and from a model: titles are plain text, and messages
// are drawn as the pill draws them, through its restricted rich text (links only http, https and
// mailto). A deleted conversation can be had back from the offer at the foot of the page.
Rectangle {
    id: page
    objectName: "conversationsTab"

    readonly property ConversationsTabModel model: ConversationsTabModel {}
    readonly property bool showingDetail: model.selectedId.length > 0
    // The row that opened a conversation from the keyboard: its keys go to the way back while
    // the conversation is read, and come back to it after.
    property Item keysRow: null
    onShowingDetailChanged: Qt.callLater(() => {
        if (!page.keysRow)
            return
        if (page.showingDetail)
            backKeys.forceActiveFocus(Qt.TabFocusReason)
        else {
            page.keysRow.forceActiveFocus(Qt.TabFocusReason)
            page.keysRow = null
        }
    })

    color: BrenvollStyle.paper

    // Escape in a conversation goes back to the list; anything else is the dashboard's.
    function stepBack() {
        if (!page.showingDetail)
            return false
        page.model.back()
        return true
    }

    ListTabPage {
        id: list
        objectName: "conversationList"
        anchors.fill: parent
        visible: !page.showingDetail
        maxContentWidth: 1000
        endSpace: 0

        Item {
            width: parent.width
            height: listTitle.implicitHeight + 24
            Column {
                id: listTitle
                spacing: 6
                EditorialEyebrow {
                    text: "Conversations"
                    muted: true
                }
                DisplayTitle {
                    width: implicitWidth
                    height: implicitHeight
                    leading: "Every chat, "
                    italic: "kept."
                    size: 36
                }
            }
        }
        Item {
            width: parent.width
            height: 24.5
            EditorialDivider { width: parent.width; height: implicitHeight }
        }

        // The last deletion, offered back for a few seconds (Ctrl+Z too, as in a file manager)
        // above the rows; its time stands still while the pointer or the keys are on it.
        Item {
            width: parent.width
            height: undoOffer.visible ? undoOffer.height + 16 : 0
            Rectangle {
                id: undoOffer
                objectName: "undoOffer"
                readonly property bool held: offerHover.hovered || undoKeys.activeFocus
                // After a deletion by the keys, which were on a control that goes with it.
                function takeKeys() { Qt.callLater(() => undoKeys.forceActiveFocus(Qt.TabFocusReason)) }
                visible: page.model.undoAvailable
                onHeldChanged: page.model.holdUndo(held)
                width: offerRow.implicitWidth + 28
                height: offerRow.implicitHeight + 14
                radius: 8
                color: BrenvollStyle.ink900

                HoverHandler { id: offerHover }
                Shortcut {
                    sequences: [StandardKey.Undo]
                    enabled: page.model.undoAvailable && page.visible
                    onActivated: page.model.undo()
                }
                Row {
                    id: offerRow
                    anchors.centerIn: parent
                    spacing: 14
                    Text {
                        objectName: "undoText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.model.undoText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: BrenvollStyle.paper
                    }
                    Item {
                        objectName: "undoButton"
                        anchors.verticalCenter: parent.verticalCenter
                        width: undoLabel.implicitWidth + 12
                        height: undoLabel.implicitHeight + 6
                        Text {
                            id: undoLabel
                            anchors.centerIn: parent
                            text: "Undo"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            font.underline: true
                            color: BrenvollStyle.paper
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: page.model.undo()
                        }
                        FocusStop {
                            id: undoKeys
                            cornerRadius: 3
                            onActivated: page.model.undo()
                        }
                    }
                }
            }
        }

        EmptyTab {
            objectName: "emptyState"
            visible: page.model.count === 0
            width: parent.width
            height: visible ? 420 : 0
            title: page.model.emptyTitle
            systemImage: "bubble.left.and.bubble.right"
            message: DesktopText.say("Press fn to open the pill and ask anything. Each chat shows up here as a row.")
        }

        Column {
            objectName: "rows"
            width: parent.width
            spacing: 12

            Repeater {
                model: page.model

                delegate: PanelSculpted {
                    id: row
                    required property string conversationId
                    required property string displayTitle
                    required property string lastUserText
                    required property string age
                    required property int messageCount
                    readonly property bool renaming: page.model.renamingId === conversationId
                    objectName: "conversationRow"
                    width: parent.width
                    height: Math.max(titles.implicitHeight, trailing.implicitHeight, 24) + 28

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: row.renaming ? Qt.ArrowCursor : Qt.PointingHandCursor
                        onClicked: page.model.select(row.conversationId)
                    }
                    FocusStop {
                        id: rowKeys
                        cornerRadius: 12
                        ringInside: true
                        enabled: !row.renaming
                        onActivated: {
                            page.keysRow = rowKeys
                            page.model.select(row.conversationId)
                        }
                    }
                    SymbolIcon {
                        x: 16 + 6
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bubble.left"
                        size: 16
                        color: BrenvollStyle.ink600
                    }
                    Column {
                        id: titles
                        x: 16 + 28 + 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: trailing.x - 14 - x
                        spacing: 3
                        TextField {
                            id: renameField
                            objectName: "renameField"
                            visible: row.renaming
                            width: parent.width
                            placeholderText: "Title"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            text: page.model.renameInput
                            onTextEdited: page.model.renameInput = text
                            onAccepted: page.model.commitRename()
                            onVisibleChanged: if (visible) forceActiveFocus()
                        }
                        Text {
                            objectName: "title"
                            visible: !row.renaming
                            width: parent.width
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: row.displayTitle
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: BrenvollStyle.ink900
                        }
                        Text {
                            objectName: "lastUserText"
                            visible: row.lastUserText.length > 0
                            width: parent.width
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: row.lastUserText.replace(/\n/g, " ")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: BrenvollStyle.ink600
                        }
                    }
                    Column {
                        id: trailing
                        x: menuButton.x - 14 - width
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            anchors.right: parent.right
                            text: row.age.toUpperCase()
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: Font.Medium
                            font.letterSpacing: 1.2
                            color: BrenvollStyle.ink600
                        }
                        Text {
                            objectName: "messageCount"
                            anchors.right: parent.right
                            text: row.messageCount + " MSG"
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: Font.Medium
                            font.letterSpacing: 1.4
                            color: BrenvollStyle.ink400
                        }
                    }
                    Item {
                        id: menuButton
                        objectName: "rowMenuButton"
                        x: row.width - 16 - width
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "ellipsis"
                            size: 14
                            color: BrenvollStyle.ink400
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: rowMenu.popup(menuButton, 0, menuButton.height)
                        }
                        FocusStop {
                            onActivated: rowMenu.popup(menuButton, 0, menuButton.height)
                        }
                        KitMenu {
                            id: rowMenu
                            FocusReturn { target: rowMenu }
                            objectName: "rowMenu"
                            MenuItem {
                                objectName: "renameItem"
                                text: "Rename"
                                onTriggered: page.model.startRename(row.conversationId)
                            }
                            MenuItem {
                                objectName: "deleteItem"
                                text: "Delete"
                                palette.windowText: BrenvollStyle.red
                                onTriggered: page.model.remove(row.conversationId)
                            }
                        }
                    }
                }
            }
        }
    }

    // One conversation, read in bubbles.
    Item {
        id: detail
        objectName: "conversationDetail"
        anchors.fill: parent
        visible: page.showingDetail

        Item {
            id: toolbar
            width: parent.width
            height: Math.max(backButton.implicitHeight, 20) + 24
            Row {
                id: backButton
                objectName: "backButton"
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.left"
                    size: 13
                    color: BrenvollStyle.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "All conversations"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: BrenvollStyle.accent
                }
            }
            MouseArea {
                anchors.fill: backButton
                cursorShape: Qt.PointingHandCursor
                onClicked: page.model.back()
            }
            FocusStop {
                id: backKeys
                anchors.fill: backButton
                anchors.margins: -2
                cornerRadius: 2
                onActivated: page.model.back()
            }
        }
        Rectangle {
            id: rule
            anchors.top: toolbar.bottom
            width: parent.width
            height: 1
            color: BrenvollStyle.hairline
        }
        Column {
            id: detailHead
            anchors.top: rule.bottom
            x: 24
            width: parent.width - 48
            topPadding: 16
            spacing: 4
            Text {
                objectName: "detailTitle"
                width: parent.width
                elide: Text.ElideRight
                text: page.model.selectedTitle
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: BrenvollStyle.label
            }
            Row {
                spacing: 14
                Text {
                    objectName: "detailSummary"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.model.selectedSummary
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: BrenvollStyle.secondaryLabel
                }
                // Under the title, far from the dashboard's close button at the top right: a
                // click that misses that never lands here, and a deletion can be undone.
                Item {
                    id: deleteButton
                    objectName: "deleteConversationButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: deleteLabel.implicitWidth
                    height: deleteLabel.implicitHeight
                    Row {
                        id: deleteLabel
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "trash"
                            size: 12
                            color: BrenvollStyle.red
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Delete"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: BrenvollStyle.ink600
                        }
                    }
                    MouseArea {
                        objectName: "deleteConversationHit"
                        anchors.fill: parent
                        anchors.margins: -4
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.model.removeSelected()
                    }
                    FocusStop {
                        id: deleteKeys
                        anchors.margins: -3
                        cornerRadius: 3
                        onActivated: {
                            page.model.removeSelected()
                            undoOffer.takeKeys()
                        }
                    }
                }
            }
        }
        Flickable {
            id: bubbles
            objectName: "bubbles"
            anchors.top: detailHead.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: bubbleColumn.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: bubbleColumn
                x: 24
                y: 24
                width: bubbles.width - 48
                spacing: 8

                Repeater {
                    model: page.model.selectedMessages
                    delegate: Item {
                        id: bubble
                        required property var modelData
                        readonly property bool user: modelData.user
                        objectName: user ? "userBubble" : "assistantBubble"
                        width: bubbleColumn.width
                        height: body.height + 2 + time.implicitHeight

                        Rectangle {
                            id: body
                            readonly property real maxWidth: Math.min(480, bubble.width - 80)
                            x: bubble.user ? bubble.width - width : 0
                            width: Math.min(messageText.implicitWidth, maxWidth - 24) + 24
                            height: messageText.implicitHeight + 16
                            radius: 14
                            gradient: Gradient {
                                GradientStop {
                                    position: 0
                                    color: bubble.user ? Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.95)
                                                       : BrenvollStyle.thinMaterial
                                }
                                GradientStop {
                                    position: 1
                                    color: bubble.user ? Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.78)
                                                       : BrenvollStyle.thinMaterial
                                }
                            }
                            TextEdit {
                                id: messageText
                                objectName: "messageText"
                                x: 12
                                y: 8
                                width: body.maxWidth - 24
                                // Links in a colour that reads on both fills, as in the pill.
                                text: "<style>a { color: " + (bubble.user ? "#ffffff" : BrenvollStyle.dark ? "#8cc4ff" : "#0b5cbd") + "; }</style>"
                                      + bubble.modelData.html
                                textFormat: TextEdit.RichText
                                wrapMode: TextEdit.Wrap
                                readOnly: true
                                selectByMouse: true
                                font.pixelSize: 13
                                color: bubble.user ? "white" : BrenvollStyle.label
                                // The link's real target, which its text may not show.
                                ToolTip.visible: hoveredLink.length > 0
                                ToolTip.text: hoveredLink
                                ToolTip.delay: 300
                                onLinkActivated: link => ChatActions.openLink(link)
                                HoverHandler { cursorShape: messageText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor }
                            }
                        }
                        Text {
                            id: time
                            anchors.top: body.bottom
                            anchors.topMargin: 2
                            x: bubble.user ? bubble.width - width : 0
                            text: bubble.modelData.time
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Qt.rgba(BrenvollStyle.label.r, BrenvollStyle.label.g, BrenvollStyle.label.b, 0.3)
                        }
                    }
                }
            }
        }
    }
}
