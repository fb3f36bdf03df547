import QtQuick
import Parlune.Ui

// "View full report" under an agent's report: opens the notch on that task in the dashboard.
Rectangle {
    id: root
    property string taskId
    property color ink: "white"

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(ink.r, ink.g, ink.b, 0.08)
    border.width: 0.6
    border.color: Qt.rgba(ink.r, ink.g, ink.b, 0.2)

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "View full report"
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: root.ink
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.right"
            size: 9
            color: root.ink
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: ChatActions.openTaskReport(root.taskId)
    }
}
