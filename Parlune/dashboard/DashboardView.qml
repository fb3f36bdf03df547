import QtQuick
import Parlune.Ui

// The dashboard inside the open notch: steered through `nav`, signed in through `auth`. Until its
// tabs arrive it shows a page that says where the user is.
Item {
    id: root

    property QtObject nav
    property QtObject auth
    property string selection: "home"

    Column {
        objectName: "dashboardPlaceholder"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.topMargin: 22
        spacing: 10

        EditorialEyebrow {
            text: root.selection
            muted: true
        }
        DisplayTitle {
            leading: "Dashboard"
            size: 34
        }
        Text {
            objectName: "accountLine"
            textFormat: Text.PlainText
            color: BrenvollStyle.ink600
            font.pixelSize: 13
            text: root.auth && root.auth.signedIn ? root.auth.email : "Not signed in"
        }
    }
}
