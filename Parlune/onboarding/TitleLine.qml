import QtQuick
import Parlune.Onboarding

// A title of a light lead and an accent in the italic display face, on one baseline.
Row {
    id: root
    property string lead
    property string accent
    property real leadPx: 36
    property real accentPx: 38

    PLText {
        id: leadText
        objectName: "titleLead"
        text: root.lead
        px: root.leadPx
        weight: Font.Light
        color: PLColors.primary
    }
    PLText {
        objectName: "titleAccent"
        anchors.baseline: leadText.baseline
        text: root.accent
        face: "Fraunces-9ptBlackItalic"
        px: root.accentPx
        color: PLColors.primary
    }
}
