import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Onboarding

// The onboarding window's content: header with the step's name, counter and progress bar; the
// current step; the footer with Back and the step's primary button.
Rectangle {
    id: root
    required property var onboarding
    required property var demo
    required property var auth
    required property var signIn

    implicitWidth: 820
    implicitHeight: 640
    color: PLColors.background

    // Return presses the footer's primary button only while no field holds the focus: a focused
    // field keeps Return for itself (the sign-in form's address sends its code) and passes it on
    // here unhandled, so the press has to come from this item's own focus.
    focus: true
    function returnPressed(event) {
        if (root.activeFocus)
            root.onboarding.primaryPressed()
        event.accepted = true
    }
    Keys.onReturnPressed: event => returnPressed(event)
    Keys.onEnterPressed: event => returnPressed(event)
    // Escape in a field or on a button gives the keys back here, so Return presses the footer's.
    Keys.onEscapePressed: root.forceActiveFocus()
    Binding {
        target: root.onboarding
        property: "signedIn"
        value: root.auth.email.length > 0
    }
    // Signing in takes the sign-in form away, and with it the field that held the keys: they come
    // back here, so Return presses the step's button again.
    Connections {
        target: root.auth
        function onEmailChanged() {
            if (root.auth.email.length > 0)
                Qt.callLater(root.reclaimKeys)
        }
    }
    function reclaimKeys() {
        // A text field that still holds them keeps them.
        const holder = root.Window.activeFocusItem
        if (holder === null || holder.cursorPosition === undefined)
            root.forceActiveFocus()
    }

    // The view takes the keys back whenever no field keeps them: moving to another step or
    // feature, and a focused field that went away (the demo's box with its feature, the sign-in
    // form once signed in), which leaves the keys with nothing. A control hidden while it has
    // them (the step's "Allow" once the permission is granted) keeps them in Qt Quick, where
    // neither Tab nor Return reaches anything, so they come back here too.
    function takeKeys() {
        const holder = root.Window.activeFocusItem
        if (!holder || holder === root.Window.contentItem || !holder.visible)
            root.forceActiveFocus()
    }
    readonly property Item keysHolder: Window.activeFocusItem
    onKeysHolderChanged: Qt.callLater(root.takeKeys)
    Connections {
        target: root.keysHolder
        function onVisibleChanged() { Qt.callLater(root.takeKeys) }
    }
    Connections {
        target: root.onboarding
        function onStepChanged() { root.forceActiveFocus() }
        function onFeatureIndexChanged() { root.forceActiveFocus() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.topMargin: 28
            Layout.bottomMargin: 18
            spacing: 14
            RowLayout {
                Layout.fillWidth: true
                PLText {
                    objectName: "stepTitle"
                    text: root.onboarding.stepTitle.toUpperCase()
                    face: "DepartureMono-Regular"
                    px: 11
                    tracking: 1.4
                    color: PLColors.tertiary
                }
                Item { Layout.fillWidth: true }
                PLText {
                    objectName: "stepCounter"
                    text: root.onboarding.counterText
                    face: "DepartureMono-Regular"
                    px: 11
                    color: PLColors.tertiary
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: root.onboarding.stepCount
                    Rectangle {
                        objectName: "progressSegment" + index
                        readonly property bool filled: index <= root.onboarding.step
                        Layout.fillWidth: true
                        Layout.preferredHeight: 2
                        radius: 1
                        color: PLColors.primary
                        opacity: filled ? 1 : 0.12
                    }
                }
            }
        }

        Loader {
            id: content
            objectName: "stepContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            sourceComponent: [welcome, accessibility, voice, keyboard, done][root.onboarding.step]
        }

        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.topMargin: 16
            Layout.bottomMargin: 26
            spacing: 12
            SecondaryButton {
                objectName: "backButton"
                visible: root.onboarding.backVisible
                label: "Back"
                onClicked: root.onboarding.backPressed()
            }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            PrimaryButton {
                objectName: "primaryButton"
                label: root.onboarding.primaryLabel
                onClicked: root.onboarding.primaryPressed()
            }
        }
    }

    Component { id: welcome; WelcomeStep { onboarding: root.onboarding } }
    Component { id: accessibility; Item { AccessibilityStep { anchors.verticalCenter: parent.verticalCenter; width: parent.width; onboarding: root.onboarding } } }
    Component { id: voice; Item { VoiceStep { anchors.verticalCenter: parent.verticalCenter; width: parent.width; onboarding: root.onboarding } } }
    // Centred when it fits; where a desktop's binding lines make it taller than the room, it
    // scrolls instead of running under the footer.
    Component {
        id: keyboard
        Flickable {
            id: keyboardPage
            objectName: "keyboardStepPage"
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, keyboardStep.height)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: keyboardPage.contentHeight > keyboardPage.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            // Each feature starts at its counter and title, wherever the last one was scrolled to.
            Connections {
                target: root.onboarding
                function onFeatureIndexChanged() { keyboardPage.contentY = 0 }
            }
            KeyboardStep {
                id: keyboardStep
                y: Math.max(0, (keyboardPage.height - height) / 2)
                width: keyboardPage.width
                onboarding: root.onboarding
                demo: root.demo
            }
        }
    }
    Component { id: done; DoneStep { auth: root.auth; signIn: root.signIn; onboarding: root.onboarding } }
}
