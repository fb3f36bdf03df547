import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: root
    required property var controller
    color: palette.window

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Label {
            text: qsTr("Welcome to Parlune")
            textFormat: Text.PlainText
            font.pixelSize: 24
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: qsTr("Hold the activation key or Control+Option, speak, and release.")
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
        }
        Button {
            objectName: "finishButton"
            text: qsTr("Get started")
            Layout.alignment: Qt.AlignHCenter
            onClicked: root.controller.finish()
        }
    }
}
