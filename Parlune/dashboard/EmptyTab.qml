import QtQuick
import Parlune.Ui

// The dashboard's empty state: a large symbol, a display title, a message and "Coming soon",
// centred on the page. It draws only what it is given.
EditorialBackground {
    id: root

    property string title
    property string systemImage
    property string message

    Column {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, root.width - 80))
        spacing: 18

        SymbolIcon {
            objectName: "symbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.systemImage
            size: 48
            color: BrenvollStyle.ink400
        }
        DisplayTitle {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            width: implicitWidth
            height: implicitHeight
            leading: root.title
            size: 36
        }
        Text {
            objectName: "message"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(460, implicitWidth, parent.width)
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.round(13.5 * 1.2 + 2)
            font.pointSize: BrenvollStyle.pointSize(13.5)
            color: BrenvollStyle.ink600
        }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: comingSoon.implicitWidth
            height: comingSoon.implicitHeight + 4
            EditorialEyebrow {
                id: comingSoon
                objectName: "comingSoon"
                y: 4
                text: "Coming soon"
                muted: true
            }
        }
    }
}
