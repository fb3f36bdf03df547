import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The home tab's account chip: the signed-in address with a menu to sign out, or an orange
// "sign in to unlock" capsule that opens the sign-in sheet.
Item {
    id: root
    objectName: "authStatusChip"

    readonly property bool signedIn: DashboardContext.signedIn

    implicitWidth: signedIn ? signedInChip.implicitWidth : signInButton.implicitWidth
    implicitHeight: signedIn ? signedInChip.implicitHeight : signInButton.implicitHeight

    AbstractButton {
        id: signedInChip
        objectName: "signedInChip"
        visible: root.signedIn
        leftPadding: 10
        rightPadding: 10
        topPadding: 6
        bottomPadding: 6
        onClicked: accountMenu.popup(signedInChip, 0, signedInChip.height + 4)

        background: Rectangle {
            radius: height / 2
            color: "transparent"
            border.width: 0.6
            border.color: BrenvollStyle.hairline
            DashboardFocusRing { shown: signedInChip.visualFocus; cornerRadius: height / 2 }
        }
        contentItem: Row {
            spacing: 6
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: BrenvollStyle.liveGreen
            }
            Text {
                objectName: "email"
                text: DashboardContext.email
                textFormat: Text.PlainText
                font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.2)
                color: BrenvollStyle.ink900
            }
            // Signed in, yet requests go out without the sign-in: said where the account is shown.
            Text {
                objectName: "unsignedNotice"
                visible: DashboardContext.unsignedNotice.length > 0
                text: "unsigned: keyring not answering"
                textFormat: Text.PlainText
                font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.2)
                color: BrenvollStyle.orange
            }
        }
        ToolTip.visible: hovered && DashboardContext.unsignedNotice.length > 0
        ToolTip.text: DashboardContext.unsignedNotice

        KitMenu {
            id: accountMenu
            FocusReturn { target: accountMenu }
            objectName: "accountMenu"
            MenuItem {
                text: DashboardContext.email
                enabled: false
            }
            MenuSeparator {}
            MenuItem {
                objectName: "signOut"
                text: "Sign out"
                palette.windowText: BrenvollStyle.red
                onTriggered: DashboardContext.signOut()
            }
        }
    }

    AbstractButton {
        id: signInButton
        objectName: "signInButton"
        visible: !root.signedIn
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        onClicked: sheet.opened ? sheet.close() : sheet.open()

        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.1)
            border.width: 0.6
            border.color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.3)
            DashboardFocusRing { shown: signInButton.visualFocus; cornerRadius: height / 2 }
        }
        contentItem: Row {
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.fill"
                size: 10
                color: BrenvollStyle.orange
            }
            Text {
                text: "SIGN IN TO UNLOCK"
                textFormat: Text.PlainText
                font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.4)
                color: BrenvollStyle.ink900
            }
        }
    }

    SignInSheet {
        id: sheet
    }
}
