import QtQuick
import Parlune.Ui

// A plain text button in a square outline.
Item {
    id: root

    property string label
    property color textColor: BrenvollStyle.ink900
    property color outlineColor: BrenvollStyle.hairline
    // A half-pixel rule is lost on the software renderer; one pixel of the translucent hairline
    // colour reads as the same thin line.
    property real outlineWidth: 1
    property font font: Qt.font({ pixelSize: 12, weight: Font.Medium })
    property real horizontalPadding: 10
    property real verticalPadding: 5
    readonly property alias hovered: area.containsMouse

    signal clicked()

    // Gives it the keys, with its ring: for the safe choice of a dialog that opens.
    function takeKeys() { keys.forceActiveFocus(Qt.TabFocusReason) }

    implicitWidth: labelText.implicitWidth + 2 * horizontalPadding
    implicitHeight: labelText.implicitHeight + 2 * verticalPadding

    Text {
        id: labelText
        objectName: "label"
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        font: root.font
        color: root.textColor
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: root.outlineWidth
        border.color: root.outlineColor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    FocusStop {
        id: keys
        cornerRadius: 0
        onActivated: root.clicked()
    }
}
