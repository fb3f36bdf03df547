import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The chip's sign-in sheet: Apple, Google or a typed address, all signed in locally. Each time it
// opens it starts with an empty field and no message.
Popup {
    id: root
    FocusReturn { target: root }
    objectName: "signInSheet"

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    component ProviderRow: AbstractButton {
        id: provider
        property color bg
        property color fg
        property string logo // empty: the four-colour "G"
        property color stroke: "transparent"
        property string label
        width: root.availableWidth
        topPadding: 10
        bottomPadding: 10
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: 8
            color: provider.bg
            border.width: provider.stroke.a > 0 ? 0.6 : 0
            border.color: provider.stroke
            DashboardFocusRing { shown: provider.visualFocus; cornerRadius: 8 }
        }
        contentItem: Item {
            implicitHeight: providerRow.implicitHeight
            Row {
                id: providerRow
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon {
                    visible: provider.logo.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    name: provider.logo
                    size: 14
                    color: provider.fg
                }
                Text {
                    visible: provider.logo.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: "G"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: "#4285f5"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: provider.label
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: provider.fg
                }
            }
        }
    }

    background: Rectangle {
        radius: 12
        color: BrenvollStyle.paper
        border.width: 0.6
        border.color: BrenvollStyle.hairline
    }

    contentItem: Loader {
        // A new sheet for every presentation.
        active: root.visible
        sourceComponent: Column {
            id: content
            spacing: 14

            SignInSheetModel {
                id: sheetModel
            }

            function attempt() {
                if (sheetModel.attempt(emailField.text))
                    root.close()
            }

            Item {
                width: root.availableWidth
                height: Math.max(heading.implicitHeight, 20)
                Text {
                    id: heading
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sign in to unlock Parlune"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.ink900
                }
                AbstractButton {
                    id: closeSheet
                    objectName: "closeSheet"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 4
                    onClicked: root.close()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    contentItem: SymbolIcon { name: "xmark"; size: 11; color: BrenvollStyle.ink600 }
                    background: Item { DashboardFocusRing { shown: closeSheet.visualFocus; cornerRadius: 2 } }
                }
            }
            Text {
                width: root.availableWidth
                text: DesktopText.say("Hotkeys (fn, ⌘, ⌃) won't fire until you sign in. Pick a method:")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: BrenvollStyle.ink600
            }

            Column {
                spacing: 8
                ProviderRow {
                    objectName: "continueWithApple"
                    label: "Continue with Apple"
                    bg: "black"
                    fg: "white"
                    // On a dark sheet a black button keeps its edge only by an outline.
                    stroke: BrenvollStyle.dark ? Qt.rgba(1, 1, 1, 0.4) : "transparent"
                    logo: "apple.logo"
                    onClicked: { sheetModel.continueWith("apple"); root.close() }
                }
                ProviderRow {
                    objectName: "continueWithGoogle"
                    label: "Continue with Google"
                    bg: "white"
                    fg: "black"
                    stroke: Qt.rgba(0, 0, 0, 0.18)
                    onClicked: { sheetModel.continueWith("google"); root.close() }
                }
            }

            Row {
                width: root.availableWidth
                spacing: 8
                readonly property real ruleWidth: (width - orEmail.implicitWidth - 2 * spacing) / 2
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.ruleWidth; height: 0.5; color: BrenvollStyle.hairline }
                Text {
                    id: orEmail
                    text: "OR EMAIL"
                    textFormat: Text.PlainText
                    font: BrenvollStyle.face("DepartureMono-Regular", 9, 1.4)
                    color: BrenvollStyle.ink600
                }
                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.ruleWidth; height: 0.5; color: BrenvollStyle.hairline }
            }

            Row {
                spacing: 8
                TextField {
                    id: emailField
                    objectName: "emailField"
                    width: root.availableWidth - signInButton.width - 8
                    placeholderText: "you@example.com"
                    font.pixelSize: 13
                    color: BrenvollStyle.ink900
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 8
                    bottomPadding: 8
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.width: 0.6
                        border.color: BrenvollStyle.hairline
                        DashboardFocusRing {
                            shown: emailField.activeFocus && (emailField.focusReason === Qt.TabFocusReason || emailField.focusReason === Qt.BacktabFocusReason)
                            cornerRadius: 8
                        }
                    }
                    onAccepted: content.attempt()
                    Component.onCompleted: forceActiveFocus()
                }
                AbstractButton {
                    id: signInButton
                    objectName: "sheetSignIn"
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 8
                    bottomPadding: 8
                    onClicked: content.attempt()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    background: Rectangle {
                        radius: 8
                        color: BrenvollStyle.ink900
                        DashboardFocusRing { shown: signInButton.visualFocus; cornerRadius: 8 }
                    }
                    contentItem: Text {
                        text: "Sign in"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: BrenvollStyle.paper
                    }
                }
            }

            Text {
                objectName: "sheetError"
                visible: sheetModel.error.length > 0
                text: sheetModel.error
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: BrenvollStyle.red
            }
        }
    }
}
