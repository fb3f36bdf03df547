import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui

// The stored conversations under the chips: a heading, then a box at most 110 high that scrolls.
// A row opens its conversation; the row under the pointer offers Rename and Delete. Titles are
// written by a model, so they are drawn as plain text.
Column {
    id: root
    required property var conversations
    required property PillHomeState home
    // The heading shows right after the last chip.
    property int staggerIndex: 0
    property int revealedCount: 21
    property color ink: BrenvollStyle.label

    spacing: 0

    Text {
        id: heading
        objectName: "pastChatsHeading"
        readonly property bool revealed: root.staggerIndex < root.revealedCount
        leftPadding: 4
        rightPadding: 4
        bottomPadding: 4
        text: qsTr("Past chats")
        textFormat: Text.PlainText
        font.pointSize: 10 * 0.75
        font.weight: Font.DemiBold
        color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.6)
        opacity: revealed ? 1 : 0
        scale: revealed ? 1 : 0.97
        Behavior on opacity { enabled: heading.revealed; NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
    }

    ListView {
        id: box
        objectName: "pastChatsBox"
        width: parent.width
        height: Math.min(contentHeight + topMargin + bottomMargin, 110)
        topMargin: 4
        bottomMargin: 4
        leftMargin: 2
        rightMargin: 2
        spacing: 5
        clip: true
        // Rows are built only where the box shows them: each holds a menu, a rename field and a
        // tip, and the lists' usual cache would keep a dozen of them beyond a box of 110 for good.
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        // A box that fits its rows leaves its presses to the surface that drags the pill.
        interactive: contentHeight + topMargin + bottomMargin > height
        model: root.conversations
        ScrollBar.vertical: ScrollBar {
            objectName: "pastChatsScrollBar"
            policy: box.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            implicitWidth: 6
        }

        delegate: Item {
            id: row
            required property string conversationId
            required property string displayTitle
            required property bool active
            objectName: "pastChatRow"
            readonly property bool hovered: root.home.hoveredId === conversationId
            // The keyboard's way to the row and its menu, as the pointer's is hovering it.
            readonly property bool hasKeys: rowKeys.activeFocus || menuKeys.activeFocus
            readonly property bool renaming: root.home.renamingId === conversationId
            width: box.width - box.leftMargin - box.rightMargin - 8
            height: Math.max(titleText.implicitHeight, 18) + 12

            HoverHandler {
                onHoveredChanged: hovered ? root.home.hoverEnter(row.conversationId) : root.home.hoverLeave(row.conversationId)
            }

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.bottomMargin: -1
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.14)
            }
            Rectangle {
                objectName: "pastChatFace"
                anchors.fill: parent
                radius: 10
                // Materials over the slab, which is dark in both appearances.
                color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, row.active ? 0.16 : 0.07)
                border.width: row.active ? 1 : 0.5
                border.color: row.active ? Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.45)
                                         : Qt.rgba(1, 1, 1, 0.1)
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.home.open(row.conversationId)
            }
            FocusStop {
                id: rowKeys
                objectName: "pastChatKeys"
                enabled: !row.renaming
                cornerRadius: 10
                ringInside: true
                onActivated: root.home.open(row.conversationId)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6

                SymbolIcon {
                    objectName: "pastChatCheck"
                    visible: row.active && !row.renaming
                    name: "checkmark"
                    size: 9
                    // Light on the dark slab in both appearances.
                    color: root.ink
                }
                Text {
                    id: titleText
                    objectName: "pastChatTitle"
                    visible: !row.renaming
                    Layout.fillWidth: true
                    text: row.displayTitle
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pointSize: 11.5 * 0.75
                    font.weight: row.active ? Font.DemiBold : Font.Normal
                    color: root.ink
                    // A title cut short shows whole on hover.
                    PlainToolTip {
                        objectName: "pastChatToolTip"
                        text: row.displayTitle
                        visible: row.hovered && titleText.truncated
                    }
                }
                TextField {
                    id: renameField
                    objectName: "pastChatRenameField"
                    visible: row.renaming
                    Layout.fillWidth: true
                    padding: 0
                    background: null
                    placeholderText: qsTr("Title")
                    font.pointSize: 11.5 * 0.75
                    font.weight: Font.Medium
                    color: root.ink
                    selectByMouse: true
                    text: root.home.renameInput
                    onTextEdited: root.home.renameInput = text
                    onAccepted: root.home.commitRename()
                    onVisibleChanged: if (visible) { forceActiveFocus(); selectAll() }
                }
                Item {
                    objectName: "pastChatMenuButton"
                    // At once for the keys: Tab goes on to it from its row.
                    visible: opacity > 0 || row.hasKeys
                    opacity: (row.hovered || row.hasKeys) && !row.renaming ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 120 } }
                    implicitWidth: 18
                    implicitHeight: 18
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: "ellipsis"
                        size: 11
                        color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.6)
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: menu.popup(parent, 0, parent.height)
                    }
                    FocusStop {
                        id: menuKeys
                        objectName: "pastChatMenuKeys"
                        cornerRadius: 9
                        onActivated: menu.popup(parent, 0, parent.height)
                    }
                    KitMenu {
                        id: menu
                        FocusReturn { target: menu }
                        objectName: "pastChatMenu"
                        // Kept inside the pill: a row's button sits at the pill's right edge.
                        margins: 4
                        MenuItem {
                            objectName: "pastChatRename"
                            text: qsTr("Rename")
                            onTriggered: root.home.beginRename(row.conversationId)
                        }
                        MenuItem {
                            objectName: "pastChatDelete"
                            text: qsTr("Delete")
                            // It cannot be undone: drawn as the destructive choice.
                            // (the styles read one or the other for a menu item's label)
                            palette.windowText: BrenvollStyle.red
                            palette.text: BrenvollStyle.red
                            // After the menu has closed: removing the row destroys the menu.
                            onTriggered: {
                                const id = row.conversationId
                                Qt.callLater(function() { root.home.remove(id) })
                            }
                        }
                    }
                }
            }
        }
    }
}
