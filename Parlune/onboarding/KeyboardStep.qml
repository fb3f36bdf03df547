import QtQuick
import QtQuick.Layouts
import Parlune.Onboarding

// The four key-bound features, one after another, on the illustrated keyboard.
ColumnLayout {
    id: root
    required property var onboarding
    required property var demo
    spacing: 20

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        PLText {
            objectName: "featureCounter"
            Layout.alignment: Qt.AlignHCenter
            text: root.onboarding.featureCounter
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.6
            color: PLColors.tertiary
        }
        TitleLine {
            objectName: "featureTitle"
            Layout.alignment: Qt.AlignHCenter
            lead: root.onboarding.featureTitleLead
            accent: root.onboarding.featureTitleAccent
            leadPx: 34
            accentPx: 36
        }
        PLText {
            objectName: "featureDescription"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(560, root.width)
            text: root.onboarding.featureDescription
            px: 13
            color: PLColors.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 19
        }
        Loader {
            objectName: "demoLoader"
            Layout.fillWidth: true
            active: root.onboarding.feature === 3
            visible: active
            sourceComponent: InstantAnswerDemo { onboarding: root.onboarding; demo: root.demo }
        }
        PLText {
            objectName: "bindingCaption"
            visible: root.onboarding.feature !== 3
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 2
            text: "DEFAULT BINDING — REMAPPABLE IN SETTINGS → SHORTCUTS"
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.6
            color: PLColors.tertiary
        }
    }
    MacKeyboardView {
        objectName: "keyboard"
        Layout.alignment: Qt.AlignHCenter
        highlightedIds: root.onboarding.highlightedKeyIds
        unit: 32
        gap: 5
    }
}
