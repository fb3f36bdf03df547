import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The interview profiles page: every profile as a card that opens on its editor, the active one
// marked, new profiles added at the bottom, deletion confirmed first.
EditorialBackground {
    id: root

    property alias profiles: list

    ProfilesListModel {
        id: list
        onProfileToDeleteChanged: deleteConfirmationShown ? confirmation.open() : confirmation.close()
    }

    ScrollView {
        id: scroll
        objectName: "profilesScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: page.implicitHeight + 2 * page.y
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Column {
            id: page
            x: 40
            y: 28
            width: Math.min(1100, scroll.availableWidth - 80)
            spacing: 24

            // Header.
            Column {
                width: parent.width
                spacing: 6
                EditorialEyebrow {
                    text: "Profiles"
                    muted: true
                }
                DisplayTitle {
                    leading: "Interview "
                    italic: "context."
                    size: 36
                }
                Text {
                    width: parent.width
                    text: "Save unlimited profiles — résumé, job description, company info, prep notes. Pick one as active before an interview and Parlune loads it into your conversation context."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: BrenvollStyle.ink600
                }
            }

            // No profiles yet.
            Rectangle {
                objectName: "profilesEmptyState"
                visible: list.count === 0
                width: parent.width
                height: emptyColumn.implicitHeight + 40
                color: "transparent"
                border.width: 1
                border.color: BrenvollStyle.hairline

                Column {
                    id: emptyColumn
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 10
                    Text {
                        text: "No profiles yet"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: BrenvollStyle.ink900
                    }
                    Text {
                        text: "Click the button below to create your first profile."
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: BrenvollStyle.ink600
                    }
                    Item { width: 1; height: 4 }
                    AddButton { objectName: "emptyAddButton" }
                }
            }

            // The cards, then the add button.
            Column {
                visible: list.count > 0
                width: parent.width
                spacing: 12

                Repeater {
                    model: list
                    delegate: ProfileCard {
                        width: page.width
                    }
                }
                AddButton { objectName: "addButton" }
            }

            Item { width: 1; height: 12 }
        }
    }

    // Asked before a profile goes; the store changes only on "Delete".
    Popup {
        id: confirmation
        FocusReturn { target: confirmation }
        objectName: "deleteConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: list.cancelDelete()
        // The keys go to the safe choice, so that they are not left on the page behind.
        onOpened: cancelDelete.forceActiveFocus(Qt.TabFocusReason)
        background: Rectangle {
            color: BrenvollStyle.paper
            radius: 10
            border.width: 1
            border.color: BrenvollStyle.hairline
        }

        Column {
            spacing: 16
            Text {
                text: "Delete profile?"
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: BrenvollStyle.ink900
            }
            Text {
                text: "This profile and all its content will be removed."
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: BrenvollStyle.ink600
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                DialogButton {
                    id: cancelDelete
                    objectName: "cancelDeleteButton"
                    text: "Cancel"
                    onClicked: confirmation.close()
                }
                DialogButton {
                    objectName: "confirmDeleteButton"
                    text: "Delete"
                    tint: BrenvollStyle.red
                    onClicked: list.confirmDelete()
                }
            }
        }
    }

    component DialogButton: AbstractButton {
        id: dialogButton
        property color tint: BrenvollStyle.ink900
        font.pixelSize: 12
        leftPadding: 14
        rightPadding: 14
        topPadding: 6
        bottomPadding: 6
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        background: Rectangle {
            radius: 5
            color: "transparent"
            border.width: 1
            border.color: BrenvollStyle.hairline
            DashboardFocusRing { shown: dialogButton.visualFocus; cornerRadius: 5 }
        }
        contentItem: Text {
            text: dialogButton.text
            textFormat: Text.PlainText
            font: dialogButton.font
            color: dialogButton.tint
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    component AddButton: AbstractButton {
        id: addButton
        implicitWidth: addRow.implicitWidth + 28
        implicitHeight: addRow.implicitHeight + 16
        onClicked: list.createNew()
        background: Rectangle {
            color: "transparent"
            border.width: 1
            border.color: BrenvollStyle.hairline
            DashboardFocusRing { shown: addButton.visualFocus; cornerRadius: 0 }
        }
        contentItem: Item {
            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon {
                    name: "plus"
                    size: 12
                    color: BrenvollStyle.ink900
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "New profile"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: BrenvollStyle.ink900
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    component ProfileCard: PanelSculpted {
        id: card
        required property string profileId
        required property string name
        required property bool isActive
        required property bool isExpanded

        objectName: "profileCard"
        cornerRadius: 12
        height: cardColumn.implicitHeight

        Column {
            id: cardColumn
            width: parent.width

            // Head: activation seal, name with its badge, chevron.
            Item {
                width: parent.width
                height: 22 + 28

                AbstractButton {
                    id: seal
                    objectName: "activateButton"
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    onClicked: list.setActive(card.profileId)
                    ToolTip.visible: hovered
                    ToolTip.text: card.isActive ? "Active profile" : "Click to make active"
                    background: Item { DashboardFocusRing { shown: seal.visualFocus; cornerRadius: 8 } }
                    contentItem: Item {
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: card.isActive ? "checkmark.seal.fill" : "circle"
                            size: 14
                            color: card.isActive ? BrenvollStyle.liveGreen : BrenvollStyle.ink400
                        }
                    }
                }
                AbstractButton {
                    id: expand
                    objectName: "expandButton"
                    anchors.left: seal.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height
                    onClicked: list.toggleExpanded(card.profileId)
                    // The card clips what lies outside it: this ring lies inside the head.
                    background: Item { DashboardFocusRing { shown: expand.visualFocus; cornerRadius: 4; inside: true } }
                    contentItem: Item {
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Text {
                                objectName: "profileName"
                                text: card.name
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.Medium
                                color: BrenvollStyle.ink900
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "activeBadge"
                                visible: card.isActive
                                text: "ACTIVE"
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                font.weight: Font.Medium
                                font.letterSpacing: 1.2
                                color: BrenvollStyle.liveGreen
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        SymbolIcon {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            name: card.isExpanded ? "chevron.up" : "chevron.down"
                            size: 12
                            color: BrenvollStyle.ink600
                        }
                    }
                }
            }

            Rectangle {
                visible: card.isExpanded
                width: parent.width
                height: 1
                color: BrenvollStyle.hairline
            }

            Loader {
                active: card.isExpanded
                visible: active
                x: 14
                width: parent.width - 28
                height: active && item ? item.implicitHeight + 28 : 0
                sourceComponent: InterviewProfileEditor {
                    y: 14
                    store: list.store
                    profileId: card.profileId
                    onDeleteRequested: list.requestDelete(card.profileId)
                    onSaved: list.saved(card.profileId)
                }
            }
        }
    }
}
