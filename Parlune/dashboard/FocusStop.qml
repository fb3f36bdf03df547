import QtQuick
import Parlune.Ui

// Makes a control drawn from plain items (a text or row with a mouse area) a stop of Tab and
// Shift+Tab, pressed by Space, Return or Enter, with the ring while it has the keys. It fills the
// control; a click gives it no keys, so the ring shows only for the keyboard.
Item {
    id: root
    property real cornerRadius: 6
    property bool ringInside: false
    signal activated()

    anchors.fill: parent
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            root.activated()
    }

    DashboardFocusRing {
        shown: root.activeFocus
        cornerRadius: root.cornerRadius
        inside: root.ringInside
    }
}
