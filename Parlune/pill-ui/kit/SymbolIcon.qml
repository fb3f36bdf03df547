import QtQuick
import QtQuick.Controls.impl
import Parlune.Ui

// A bundled symbol tinted `color`; a two-layer symbol draws its second layer in `secondaryColor`.
Item {
    id: root

    property string name
    property color color: BrenvollStyle.ink900
    property color secondaryColor: "transparent"
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    IconImage {
        anchors.fill: parent
        source: root.name.length > 0 ? BrenvollStyle.icon(root.name) : ""
        sourceSize: Qt.size(root.size, root.size)
        color: root.color
    }

    IconImage {
        anchors.fill: parent
        visible: root.secondaryColor.a > 0 && BrenvollStyle.hasIconLayer(root.name, "secondary")
        source: visible ? BrenvollStyle.icon(root.name, "secondary") : ""
        sourceSize: Qt.size(root.size, root.size)
        color: root.secondaryColor
    }
}
