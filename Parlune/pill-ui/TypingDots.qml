import QtQuick

// Three dots that take turns while a reply has no text yet. The step timer runs only while the
// dots are on screen.
Row {
    id: root
    property bool isUser: false
    property color ink: "white"
    property int phase: 0

    spacing: 4
    height: 12

    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property bool lit: index === root.phase
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: root.isUser ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.55)
            scale: lit ? 1.25 : 0.85
            opacity: lit ? 1 : 0.55
            Behavior on scale { NumberAnimation { duration: 420; easing.type: Easing.InOutQuad } }
            Behavior on opacity { NumberAnimation { duration: 420; easing.type: Easing.InOutQuad } }
        }
    }

    Timer {
        objectName: "dotsTimer"
        interval: 420
        repeat: true
        running: root.visible && root.Window.window !== null && root.Window.window.visible
        onTriggered: root.phase = (root.phase + 1) % 3
    }
}
