import QtQuick
import QtQuick.Controls
import Parlune.Onboarding

// The onboarding's filled button. Return presses the footer's one while no control has the keys
// (OnboardingView handles it).
AbstractButton {
    id: root
    property string label

    text: label
    leftPadding: 18
    rightPadding: 18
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
        color: PLColors.background
        horizontalAlignment: Text.AlignHCenter
    }
    background: Item {
        // Layered shadows: 0.18 at 1 pt, 0.12 at 3 pt, a soft 0.28 at 6 pt.
        Rectangle { anchors.fill: parent; anchors.topMargin: 6; anchors.bottomMargin: -6; anchors.margins: -4; radius: 14; color: PLColors.primary; opacity: 0.08 }
        Rectangle { anchors.fill: parent; anchors.topMargin: 3; anchors.bottomMargin: -3; radius: 10; color: PLColors.primary; opacity: 0.12 }
        Rectangle { anchors.fill: parent; anchors.topMargin: 1; anchors.bottomMargin: -1; radius: 10; color: PLColors.primary; opacity: 0.18 }
        Rectangle { anchors.fill: parent; radius: 10; color: PLColors.primary; opacity: root.pressed ? 0.85 : 1 }
        OnboardingFocusRing { shown: root.visualFocus }
    }
}
