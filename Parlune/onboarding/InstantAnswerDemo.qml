import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui
import Parlune.Onboarding

// The fourth feature's live demo: a question box, and an answer box that a release of the left
// Control key fills with the demo answer (which also lands on the clipboard).
ColumnLayout {
    id: root
    required property var onboarding
    required property var demo
    spacing: 10

    readonly property color primary: PLColors.primary

    // The Control key is watched only while the demo is on screen in a shown window.
    function watch() {
        const window = root.Window.window;
        if (visible && window && window.visible)
            demo.installCtrlMonitor(window);
        else
            demo.removeCtrlMonitor();
    }
    onVisibleChanged: watch()
    Component.onCompleted: watch()
    Component.onDestruction: demo.removeCtrlMonitor()
    Connections {
        target: root.Window.window
        function onVisibleChanged() { root.watch() }
    }

    Rectangle {
        objectName: "questionBox"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: Math.min(560, root.width)
        implicitHeight: questionRow.implicitHeight + 20
        radius: 8
        color: "transparent"
        border.width: question.activeFocus ? 1.2 : 0.8
        border.color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, question.activeFocus ? 0.45 : 0.15)
        TapHandler { onTapped: question.forceActiveFocus() }

        RowLayout {
            id: questionRow
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 8
            SymbolIcon { name: "text.cursor"; size: 11; color: PLColors.tertiary }
            TextField {
                id: question
                objectName: "questionField"
                Layout.fillWidth: true
                text: root.onboarding.demoQuestion
                placeholderText: "Your question"
                placeholderTextColor: PLColors.tertiary
                color: PLColors.primary
                font.family: BrenvollStyle.face("Geist-Regular", 13).family
                font.pointSize: BrenvollStyle.pointSize(13)
                background: null
                padding: 0
            }
            PLText {
                text: "PRESS"
                face: "DepartureMono-Regular"
                px: 9
                tracking: 1.4
                color: PLColors.tertiary
            }
            KeyCap { label: DesktopText.say("⌃") }
        }
    }

    Rectangle {
        objectName: "answerBox"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: Math.min(560, root.width)
        implicitHeight: Math.max(56, answer.implicitHeight + 20)
        radius: 8
        color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.04)

        PLText {
            id: answer
            objectName: "answerText"
            x: 14
            y: 10
            width: parent.width - 28 - 8
            wrapMode: Text.WordWrap
            text: root.onboarding.instantAnswerText.length > 0 ? root.onboarding.instantAnswerText
                                                          : DesktopText.say("Press ⌃ to auto-answer · answer also lands on your clipboard")
            px: 13
            color: root.onboarding.instantAnswerText.length > 0 ? PLColors.primary : PLColors.tertiary
        }
        Rectangle {
            objectName: "caret"
            visible: root.demo.showsCaret
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 12
            width: 1.5
            height: 14
            color: PLColors.primary
        }
    }

    Row {
        objectName: "demoConfirmation"
        visible: root.demo.answered
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 2
        spacing: 4
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "checkmark.circle.fill"; size: 11; color: PLColors.green }
        PLText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Answered in place. Already on your clipboard too."
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.4
            color: PLColors.tertiary
        }
    }
}
