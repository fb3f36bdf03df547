import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    required property var model
    required property var controller

    color: palette.window
    radius: 14

    TextField {
        id: input
        anchors.fill: parent
        anchors.margins: 12
        placeholderText: qsTr("Ask anything")
        text: root.model.query
        onTextEdited: root.model.query = text
        onAccepted: root.model.submit()
    }

    Connections {
        target: root.controller
        function onFocusInputRequested() { input.forceActiveFocus() }
    }
}
