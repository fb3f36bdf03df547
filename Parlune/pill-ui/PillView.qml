import QtQuick
import Parlune.Ui

// The pill's panel. Behind everything lies the surface that drags and resizes the window; the
// chat content comes on top of it.
Item {
    id: root
    required property var model
    required property var controller

    PillInteractionSurface {
        objectName: "interactionSurface"
        anchors.fill: parent
        resizeCornerSize: 36
    }

    PanelSculpted {
        objectName: "pillPanel"
        anchors.fill: parent
        anchors.margins: 8
        cornerRadius: 18
    }

    FocusScope {
        id: inputArea
        focus: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        height: input.height

        // Escape belongs to the view around the field: the pill goes.
        Keys.onEscapePressed: root.model.dismissRequest()

        PillTextField {
            id: input
            objectName: "pillTextField"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: fieldHeight
            focus: true
            placeholder: qsTr("Ask anything")
            text: root.model.query
            onEdited: function(text) { root.model.query = text }
            onSubmitted: root.model.submit()
        }
    }

    Connections {
        target: root.model
        function onRequestFocus() { input.focusInput() }
    }
}
