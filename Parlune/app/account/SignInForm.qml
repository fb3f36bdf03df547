import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Parlune.Ui

// The sign-in form: Apple, Google or an e-mailed code; then the code. The embedding view gives
// it its width and padding and takes it away once someone is signed in.
ColumnLayout {
    id: root
    required property var model
    // Off where the embedding card already has an eyebrow of its own.
    property bool showsEyebrow: true
    spacing: 14

    // Closing the window that shows the form ends a browser sign-in started from it. Only the
    // user's close counts: the notch hides its panel itself as the browser opens.
    Connections {
        target: root.Window.window
        function onClosing() { root.model.dismiss() }
    }

    // Each stage takes the keys into its own field, so what is typed next lands where it shows.
    // A field disabled while its request runs loses the keys; they come back when it ends.
    Connections {
        target: root.model
        // Once the fields' own bindings have followed the change.
        function onStageChanged() { Qt.callLater(root.focusStage) }
        function onBusyChanged() {
            if (!root.model.isSendingOTP && !root.model.isVerifyingOTP)
                Qt.callLater(root.focusStage)
        }
    }
    // Only keys that are in the form, or that fell from it to the window, move; a field of the
    // embedding view keeps its own.
    function keysAreOurs() {
        const holder = root.Window.activeFocusItem
        if (!holder)
            return true
        for (let item = holder; item; item = item.parent) {
            if (item === root)
                return true
        }
        for (let item = root; item; item = item.parent) {
            if (item === holder)
                return true
        }
        return false
    }
    function focusStage() {
        if (!root.visible || root.model.confirmStage || !root.keysAreOurs())
            return
        if (root.model.codeStage)
            codeField.forceActiveFocus()
        else
            emailField.forceActiveFocus()
    }

    // The ring around the control that the keyboard moved to.
    component FocusRing: Rectangle {
        required property bool shown
        objectName: "focusRing"
        visible: shown
        anchors.fill: parent
        anchors.margins: -3
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: BrenvollStyle.accent
    }

    // A full-width button of a sign-in provider.
    component ProviderButton: AbstractButton {
        id: provider
        property color fg
        property color bg
        property string symbol // empty: the four-colour "G"
        property color stroke: "transparent"
        Layout.fillWidth: true
        // Return presses the button the keys are on, as Space does.
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        topPadding: 9
        bottomPadding: 9
        contentItem: Item {
            implicitHeight: providerRow.implicitHeight
            Row {
                id: providerRow
                anchors.centerIn: parent
                spacing: 8
                IconImage {
                    visible: provider.symbol.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    source: provider.symbol.length > 0 ? BrenvollStyle.icon(provider.symbol) : ""
                    sourceSize: Qt.size(16, 16)
                    color: provider.fg
                }
                Canvas {
                    visible: provider.symbol.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: gMetrics.advanceWidth("G")
                    height: gMetrics.height
                    FontMetrics {
                        id: gMetrics
                        font.pixelSize: 13
                        font.bold: true
                    }
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const gradient = ctx.createLinearGradient(0, 0, width, 0)
                        gradient.addColorStop(0.0, Qt.rgba(0.26, 0.52, 0.96, 1))
                        gradient.addColorStop(0.33, Qt.rgba(0.92, 0.26, 0.21, 1))
                        gradient.addColorStop(0.67, Qt.rgba(0.98, 0.74, 0.02, 1))
                        gradient.addColorStop(1.0, Qt.rgba(0.2, 0.66, 0.33, 1))
                        ctx.fillStyle = gradient
                        ctx.font = "bold 13px sans-serif"
                        ctx.textBaseline = "alphabetic"
                        ctx.fillText("G", 0, gMetrics.ascent)
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: provider.text
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: provider.fg
                }
            }
        }
        background: Rectangle {
            radius: 8
            color: provider.bg
            border.width: provider.stroke.a > 0 ? 0.6 : 0
            border.color: provider.stroke
            FocusRing { shown: provider.visualFocus }
        }
    }

    // "Send code" and "Verify": the title, or a small spinner while its request runs.
    component PrimaryButton: AbstractButton {
        id: primary
        property bool busy: false
        enabled: !busy
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        leftPadding: 14
        rightPadding: 14
        topPadding: 8
        bottomPadding: 8
        contentItem: Item {
            // Keeps its size while the spinner stands in for the title.
            implicitWidth: title.implicitWidth
            implicitHeight: title.implicitHeight
            Text {
                id: title
                anchors.centerIn: parent
                visible: !primary.busy
                text: primary.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: BrenvollStyle.paper
            }
            BusyIndicator {
                objectName: "spinner"
                anchors.centerIn: parent
                visible: primary.busy
                running: primary.busy && Window.window !== null && Window.window.visible
                width: 32
                height: 32
                padding: 0
                scale: 0.6
                palette.dark: BrenvollStyle.paper
            }
        }
        background: Rectangle {
            radius: 8
            color: BrenvollStyle.ink900
            FocusRing { shown: primary.visualFocus }
        }
    }

    component Field: TextField {
        id: field
        Layout.fillWidth: true
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        color: BrenvollStyle.ink900
        opacity: enabled ? 1 : 0.55
        // Paler than what is typed, as the other fields' hints: a hint like "123456" would
        // otherwise pass for a code already entered.
        placeholderTextColor: BrenvollStyle.ink400
        selectByMouse: true
        background: Rectangle {
            radius: 8
            color: "transparent"
            border.width: field.activeFocus ? 1.5 : 0.6
            border.color: field.activeFocus ? BrenvollStyle.accent : BrenvollStyle.hairline
        }
    }

    Text {
        objectName: "eyebrow"
        visible: root.showsEyebrow
        text: "PARLUNE  ·  SIGN IN"
        textFormat: Text.PlainText
        font.family: BrenvollStyle.monoFamily
        font.pixelSize: 11 // whole pixels only; 10.5 rounds up
        font.letterSpacing: 1.6
        color: BrenvollStyle.ink600
    }

    Text {
        objectName: "title"
        Layout.fillWidth: true
        text: root.model.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: BrenvollStyle.ink900
    }

    Text {
        id: subtitle
        objectName: "subtitle"
        Layout.fillWidth: true
        text: root.model.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        lineHeightMode: Text.FixedHeight
        lineHeight: subtitleMetrics.height + 2
        color: BrenvollStyle.ink600
        FontMetrics {
            id: subtitleMetrics
            font: subtitle.font
        }
    }

    ColumnLayout {
        objectName: "emailStage"
        visible: !root.model.codeStage && !root.model.confirmStage
        Layout.fillWidth: true
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            ProviderButton {
                objectName: "appleButton"
                text: "Continue with Apple"
                symbol: "apple.logo"
                fg: "white"
                bg: "black"
                // On a dark page a black button keeps its edge only by an outline.
                stroke: BrenvollStyle.dark ? Qt.rgba(1, 1, 1, 0.4) : "transparent"
                onClicked: root.model.continueWithApple()
            }
            ProviderButton {
                objectName: "googleButton"
                text: "Continue with Google"
                fg: "black"
                bg: "white"
                stroke: Qt.rgba(0, 0, 0, 0.18)
                onClicked: root.model.continueWithGoogle()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 0.5
                color: BrenvollStyle.hairline
            }
            Text {
                text: "OR EMAIL"
                textFormat: Text.PlainText
                font.family: BrenvollStyle.monoFamily
                font.pixelSize: 9
                font.letterSpacing: 1.4
                color: BrenvollStyle.ink600
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 0.5
                color: BrenvollStyle.hairline
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Field {
                id: emailField
                objectName: "emailField"
                // A hidden field never takes keys.
                enabled: !root.model.isSendingOTP && !root.model.codeStage && !root.model.confirmStage
                placeholderText: "you@example.com"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                font.pixelSize: 13
                text: root.model.email
                onTextEdited: root.model.email = text
                onAccepted: root.model.sendCode()
            }
            PrimaryButton {
                objectName: "sendCodeButton"
                text: "Send code"
                busy: root.model.isSendingOTP
                onClicked: root.model.sendCode()
            }
        }
    }

    // An account from a browser callback that lacked its check: used only on the user's word.
    RowLayout {
        objectName: "confirmStage"
        visible: root.model.confirmStage
        Layout.fillWidth: true
        spacing: 8
        PrimaryButton {
            objectName: "useAccountButton"
            text: "Use this account"
            onClicked: root.model.useAccount()
        }
        AbstractButton {
            id: declineAccount
            objectName: "declineAccountButton"
            text: "Not mine"
            background: Item { FocusRing { shown: declineAccount.visualFocus } }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: BrenvollStyle.ink600
            }
            onClicked: root.model.declineAccount()
        }
    }

    ColumnLayout {
        objectName: "codeStage"
        visible: root.model.codeStage && !root.model.confirmStage
        Layout.fillWidth: true
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Field {
                id: codeField
                objectName: "codeField"
                enabled: !root.model.isVerifyingOTP && root.model.codeStage && !root.model.confirmStage
                placeholderText: "123456"
                font.pixelSize: 16
                font.weight: Font.Medium
                font.family: "monospace"
                text: root.model.code
                onTextEdited: root.model.code = text
                onAccepted: root.model.verify()
            }
            PrimaryButton {
                objectName: "verifyButton"
                text: "Verify"
                busy: root.model.isVerifyingOTP
                onClicked: root.model.verify()
            }
        }

        AbstractButton {
            id: differentEmail
            objectName: "differentEmailButton"
            text: "Use a different email"
            background: Item { FocusRing { shown: differentEmail.visualFocus } }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: BrenvollStyle.ink600
            }
            onClicked: root.model.useDifferentEmail()
        }
    }

    Text {
        objectName: "errorLine"
        Layout.fillWidth: true
        visible: root.model.hasError
        text: root.model.error
        // Errors may quote the server: never markup.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: "red"
    }
}
