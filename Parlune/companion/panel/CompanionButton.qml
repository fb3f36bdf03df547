import QtQuick
import Parlune.Ui

// What makes a part of the companion's panel a button: it fills its parent, takes a click, and is
// a stop of Tab and Shift+Tab that Space, Return or Enter press, with the ring while it has the keys.
Item {
    id: button
    property real ringRadius: 6
    signal clicked()

    anchors.fill: parent

    MouseArea {
        anchors.fill: parent
        enabled: button.enabled
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
    FocusStop {
        objectName: "keys"
        enabled: button.enabled
        cornerRadius: button.ringRadius
        onActivated: button.clicked()
    }
}
