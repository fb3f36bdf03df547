import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The settings page: activation key, permissions, appearance, stealth, a note on dictation, and
// the privacy actions, which ask before they clear anything.
EditorialBackground {
    id: root
    objectName: "settingsTab"

    SettingsModel {
        id: settings
    }

    Component.onCompleted: settings.appeared()

    Connections {
        target: settings
        function onPendingConfirmationChanged() {
            if (settings.pendingConfirmation.length > 0)
                confirmation.open()
            else
                confirmation.close()
        }
    }
    Component.onDestruction: settings.disappeared()

    // A section on the sculpted panel, padded 20.
    component Section: PanelSculpted {
        id: section
        default property alias sectionContent: sectionColumn.data
        property real spacing: 12
        cornerRadius: 12
        variant: PanelSculpted.Paper
        width: parent ? parent.width : 0
        implicitHeight: sectionColumn.implicitHeight + 40
        Column {
            id: sectionColumn
            x: 20
            y: 20
            width: section.width - 40
            spacing: section.spacing
        }
    }

    FocusFollower { flickable: scroll.contentItem }

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            id: page
            x: 40
            y: 36
            width: Math.min(880, scroll.availableWidth - 80)
            spacing: 0

            TabHeader {
                width: parent.width
                eyebrow: "Settings"
                trailingEyebrow: "Configure"
                title: "Make it "
                italic: "yours."
                size: 44
            }

            Column {
                width: parent.width
                spacing: 56

                Section {
                    objectName: "activationKeySection"
                    DisplayTitle { leading: "Activation "; italic: "key."; size: 26; width: implicitWidth; height: implicitHeight }
                    Text {
                        width: parent.width
                        text: "Pick which key opens Parlune. Press once for the chat pill, hold to dictate."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: BrenvollStyle.ink600
                    }
                    ActivationKeyPickerContent {
                        width: parent.width
                        model: settings.activationKeyPicker
                    }
                }

                Section {
                    objectName: "permissionsSection"
                    DisplayTitle { leading: "Permissions"; size: 26; width: implicitWidth; height: implicitHeight }
                    Text {
                        width: parent.width
                        text: "What Parlune can use on this desktop, and what it needs from you where it can't."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: BrenvollStyle.ink600
                    }
                    Loader {
                        id: permissions
                        objectName: "permissions"
                        width: parent.width
                        height: status === Loader.Ready && item ? item.implicitHeight : 0
                        source: Qt.resolvedUrl("../onboarding/PermissionsList.qml")
                        onStatusChanged: {
                            if (status === Loader.Error)
                                setSource(Qt.resolvedUrl("EmptyTab.qml"), {
                                    title: "Permissions",
                                    systemImage: "exclamationmark.triangle.fill",
                                    message: "The permission list is not part of this build yet.",
                                    implicitHeight: 300
                                })
                        }
                    }
                }

                Section {
                    objectName: "keyringSection"
                    visible: settings.keyringDialogWaits
                    DisplayTitle { leading: "Keep your sign-in in the desktop's "; italic: "keyring."; size: 26; width: implicitWidth; height: implicitHeight }
                    Text {
                        width: parent.width
                        text: "Your desktop's keyring asks for a password for a new \"Login\" keyring, or to unlock it, before it keeps your sign-in. Cancel keeps it in Parlune's private file, as now."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: BrenvollStyle.ink600
                    }
                    HairlineButton {
                        objectName: "keyringButton"
                        label: "Open the keyring's dialog"
                        onClicked: settings.showKeyringDialog()
                    }
                }

                AppearanceCard {
                    width: parent.width
                    model: settings
                }

                StealthModeCard {
                    width: parent.width
                    model: settings
                }

                Section {
                    objectName: "dictationSection"
                    spacing: 10
                    Text {
                        text: "Dictation (push-to-talk)"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: BrenvollStyle.ink900
                    }
                    Text {
                        width: parent.width
                        objectName: "dictationText"
                        text: settings.dictationText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: BrenvollStyle.secondaryLabel
                    }
                }

                Section {
                    objectName: "privacySection"
                    spacing: 10
                    Text {
                        text: "Privacy & data"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: BrenvollStyle.ink900
                    }
                    Text {
                        width: parent.width
                        text: settings.privacyText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: BrenvollStyle.secondaryLabel
                    }
                    Row {
                        spacing: 8
                        DashboardButton {
                            objectName: "replayOnboarding"
                            text: "Replay onboarding"
                            onClicked: settings.replayOnboarding()
                        }
                        DashboardButton {
                            objectName: "clearConversations"
                            text: "Clear all conversations"
                            palette.buttonText: BrenvollStyle.red
                            onClicked: settings.requestClearConversations()
                        }
                        DashboardButton {
                            objectName: "clearMemory"
                            text: "Clear durable memory"
                            palette.buttonText: BrenvollStyle.red
                            onClicked: settings.requestClearMemory()
                        }
                    }
                }
            }

            Item { width: 1; height: 60 + 36 }
        }
    }

    // The warning that stands before a clearing action. Cancel is its default button and has the
    // keys as it opens: Return there clears nothing; the confirming button clears only once the
    // user moved to it and pressed it.
    Dialog {
        id: confirmation
        FocusReturn { target: confirmation }
        objectName: "confirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(380, root.width - 40)
        modal: true
        closePolicy: Popup.CloseOnEscape
        onRejected: settings.cancel()
        onOpened: cancelButton.forceActiveFocus()
        padding: 20

        background: PanelSculpted {
            cornerRadius: 12
            variant: PanelSculpted.Paper
        }

        contentItem: Column {
            spacing: 12
            Row {
                spacing: 10
                SymbolIcon {
                    name: "exclamationmark.triangle.fill"
                    size: 22
                    color: BrenvollStyle.orange
                }
                Text {
                    objectName: "confirmationMessage"
                    width: confirmation.availableWidth - 32
                    text: settings.confirmationMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.ink900
                }
            }
            Text {
                objectName: "confirmationDetail"
                width: confirmation.availableWidth
                text: settings.confirmationDetail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: BrenvollStyle.ink600
            }
            // Drawn in the card's own paper and ink, whatever the style's palette, so that a dark
            // card holds dark buttons; Cancel, the default, is marked by the accent's outline.
            Row {
                anchors.right: parent.right
                spacing: 8
                DashboardButton {
                    id: cancelButton
                    objectName: "confirmationCancel"
                    text: "Cancel"
                    highlighted: true
                    onClicked: settings.cancel()
                    contentItem: Text {
                        text: cancelButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: BrenvollStyle.ink900
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitWidth: 84
                        implicitHeight: 30
                        radius: 5
                        color: cancelButton.down ? BrenvollStyle.hairline : BrenvollStyle.bone
                        border.width: 2
                        border.color: BrenvollStyle.accent
                    }
                }
                DashboardButton {
                    id: confirmButton
                    objectName: "confirmationConfirm"
                    text: settings.confirmationButton
                    onClicked: settings.confirm()
                    contentItem: Text {
                        text: confirmButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: BrenvollStyle.ink900
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitWidth: 84
                        implicitHeight: 30
                        radius: 5
                        color: confirmButton.down ? BrenvollStyle.hairline : BrenvollStyle.bone
                        border.width: 1
                        border.color: BrenvollStyle.hairline
                    }
                }
            }
        }
    }
}
