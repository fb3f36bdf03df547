import QtQuick
import QtQuick.Controls
import Parlune.Ui

// A magnifier and a borderless field; the caller draws the frame around it.
Item {
    id: root

    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property color symbolColor: BrenvollStyle.ink400
    property real symbolSize: 12
    property real horizontalPadding: 12
    property real verticalPadding: 8
    property real cornerRadius: 8
    property bool ringInside: false
    readonly property alias field: field

    implicitHeight: Math.max(field.implicitHeight, symbolSize) + 2 * verticalPadding

    SymbolIcon {
        id: glass
        x: root.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        size: root.symbolSize
        color: root.symbolColor
    }
    TextField {
        id: field
        objectName: "searchInput"
        anchors.left: glass.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: root.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        font.pixelSize: 13
        color: BrenvollStyle.ink900
        placeholderTextColor: BrenvollStyle.ink400
        selectByMouse: true
        background: Item {}
    }
    DashboardFocusRing {
        shown: field.activeFocus && (field.focusReason === Qt.TabFocusReason || field.focusReason === Qt.BacktabFocusReason)
        cornerRadius: root.cornerRadius
        inside: root.ringInside
    }
}
