import QtQuick
import Parlune.Ui
import Parlune.Onboarding

// The four key-bound features, one after another, on the illustrated keyboard.
Column {
    id: root
    required property var onboarding
    required property var demo
    // The demo's boxes, with the answer and its confirmation once it is in, take the room of the
    // keyboard's caption and more: under them the keyboard is drawn smaller and closer, so the
    // Control key it asks for stays whole above the footer.
    readonly property bool demoShown: root.onboarding.feature === 3
    // Tighter where the desktop's binding lines or the demo need the room below the keyboard.
    spacing: root.onboarding.desktopBindingAdvice !== "" || root.demoShown ? 6 : 20

    Column {
        width: root.width
        spacing: 8
        PLText {
            objectName: "featureCounter"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.onboarding.featureCounter
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.6
            color: PLColors.tertiary
        }
        TitleLine {
            objectName: "featureTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            lead: root.onboarding.featureTitleLead
            accent: root.onboarding.featureTitleAccent
            leadPx: 34
            accentPx: 36
        }
        PLText {
            objectName: "featureDescription"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(560, root.width)
            text: root.onboarding.featureDescription
            px: 13
            color: PLColors.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 19
        }
        InstantAnswerDemo {
            objectName: "instantAnswerDemo"
            width: root.width
            visible: root.demoShown
            onboarding: root.onboarding
            demo: root.demo
        }
        PLText {
            objectName: "bindingCaption"
            visible: !root.demoShown
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 2
            text: root.onboarding.featureBindingCaption
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.6
            color: PLColors.tertiary
        }
    }
    MacKeyboardView {
        objectName: "keyboard"
        anchors.horizontalCenter: parent.horizontalCenter
        highlightedIds: root.onboarding.highlightedKeyIds
        unit: root.demoShown ? 28 : 32
        gap: root.demoShown ? 4 : 5
    }
    // Selectable: the user copies the lines from here into the desktop's configuration.
    TextEdit {
        objectName: "desktopBindingAdvice"
        readonly property font resolved: BrenvollStyle.face("Geist-Regular", 11, 0)
        visible: text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, root.width)
        text: root.onboarding.desktopBindingAdvice
        textFormat: TextEdit.PlainText
        readOnly: true
        // Selected with the mouse; the keys stay with the step, whose Return moves on.
        activeFocusOnPress: false
        selectByMouse: true
        persistentSelection: true
        font.family: resolved.family
        font.pointSize: resolved.pointSize
        color: PLColors.secondary
        selectionColor: PLColors.primary
        selectedTextColor: PLColors.background
        wrapMode: TextEdit.WordWrap
    }
}
