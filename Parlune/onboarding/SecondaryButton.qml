import QtQuick
import QtQuick.Controls
import Parlune.Onboarding

// The onboarding's outlined button.
AbstractButton {
    id: root
    property string label

    text: label
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    // Tab reaches it (a click leaves the keys where they were); Space and Return press it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: PLText {
        text: root.label
        px: 13
        weight: Font.Medium
        color: PLColors.primary
        horizontalAlignment: Text.AlignHCenter
    }
    background: Rectangle {
        radius: 10
        color: root.pressed ? Qt.rgba(PLColors.primary.r, PLColors.primary.g, PLColors.primary.b, 0.05) : "transparent"
        border.width: 0.8
        border.color: Qt.rgba(PLColors.primary.r, PLColors.primary.g, PLColors.primary.b, 0.18)
        OnboardingFocusRing { shown: root.visualFocus }
    }
}
