import QtQuick
import QtQuick.Layouts
import Parlune.Onboarding

// The first step: the title, the promise, the version line.
ColumnLayout {
    required property var onboarding
    spacing: 22

    Item { Layout.fillHeight: true }
    Column {
        Layout.alignment: Qt.AlignHCenter
        spacing: -4
        PLText {
            objectName: "welcomeTitleLead"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Your keyboard,"
            px: 52
            weight: Font.Light
            color: PLColors.primary
        }
        PLText {
            objectName: "welcomeTitleAccent"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "supercharged."
            face: "Fraunces-9ptBlackItalic"
            px: 56
            color: PLColors.primary
        }
    }
    PLText {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 540
        Layout.preferredWidth: 540
        text: "Press one key. AI handles the rest. Chat, dictate, open the dashboard, paste instant answers — all from your existing keyboard."
        px: 15
        color: PLColors.secondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        lineHeightMode: Text.FixedHeight
        lineHeight: 23
    }
    Item { Layout.fillHeight: true }
    PLText {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 8
        objectName: "versionLine"
        text: onboarding.versionLine
        face: "DepartureMono-Regular"
        px: 11
        tracking: 1.4
        color: PLColors.tertiary
    }
}
