import QtQuick
import Parlune.Onboarding

// A small key cap label, as in "PRESS ⌃".
Rectangle {
    property string label
    implicitWidth: text.implicitWidth + 14
    implicitHeight: text.implicitHeight + 4
    radius: 5
    color: Qt.rgba(PLColors.primary.r, PLColors.primary.g, PLColors.primary.b, 0.06)
    border.width: 0.6
    border.color: Qt.rgba(PLColors.primary.r, PLColors.primary.g, PLColors.primary.b, 0.18)
    PLText {
        id: text
        anchors.centerIn: parent
        text: parent.label
        px: 12
        weight: Font.Medium
        color: PLColors.primary
    }
}
