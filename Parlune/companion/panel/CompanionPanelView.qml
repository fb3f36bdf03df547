import QtQuick
import Parlune.Ui

// The companion's status-bar panel: status, the copy for the current step, the permission rows
// or the model picker, the e-mail sign-up or Start, and the footer. Draws CompanionPanelModel.
Item {
    id: root
    required property var model
    readonly property var c: model.palette
    width: 320
    implicitHeight: column.implicitHeight

    // The keys: Tab goes from control to control in reading order, Escape closes the panel.
    focus: true
    Keys.onEscapePressed: root.model.close()

    // Two soft shadows under the card, layered shapes (no effects on the software renderer).
    Rectangle { x: 0; y: 10; width: root.width; height: root.height; radius: 12; color: "#40000000" }
    Rectangle { x: 0; y: 2; width: root.width; height: root.height; radius: 12; color: "#4d000000" }
    Rectangle { anchors.fill: parent; radius: 12; color: root.c.background }

    Column {
        id: column
        width: root.width

        // Header
        Item {
            width: parent.width; height: 20 + 28
            Row {
                x: 16; anchors.verticalCenter: parent.verticalCenter; spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12; height: 12; radius: 6; color: root.model.statusDotColor; opacity: 0.35
                    Rectangle { anchors.centerIn: parent; width: 8; height: 8; radius: 4; color: root.model.statusDotColor; opacity: 1 / 0.35 }
                }
                Text { textFormat: Text.PlainText; objectName: "title"; text: "Parlune"; font.pixelSize: 14; font.weight: Font.DemiBold; color: root.c.textPrimary }
            }
            Row {
                anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter; spacing: 8
                Text { textFormat: Text.PlainText; objectName: "status"; anchors.verticalCenter: parent.verticalCenter; text: root.model.statusText; font.pixelSize: 12; font.weight: Font.Medium; color: root.c.textTertiary }
                Rectangle {
                    objectName: "closeButton"
                    width: 20; height: 20; radius: 10; color: "#14ffffff"
                    SymbolIcon { anchors.centerIn: parent; name: "xmark"; size: 10; color: root.c.textTertiary }
                    CompanionButton { ringRadius: 10; onClicked: root.model.close() }
                }
            }
        }
        Rectangle { x: 16; width: parent.width - 32; height: 1; color: root.c.borderSubtle }

        // Copy
        Item { width: 1; height: 16 }
        Column {
            objectName: "copy"
            x: 16; width: parent.width - 32; spacing: root.model.copyVariant === 2 ? 4 : 6
            Text { textFormat: Text.PlainText;
                width: parent.width; wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: root.model.copyVariant >= 4 ? Font.Bold : Font.Medium
                color: root.c.textSecondary
                text: ["", DesktopText.say("Hold Control+Option to talk."), "Drop your email to get started.",
                       "You're all set. Hit Start to meet Parlune.", "Permissions needed", "Welcome to Parlune."][root.model.copyVariant]
            }
            Text { textFormat: Text.PlainText;
                visible: text.length > 0
                width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 11; color: root.c.textTertiary
                text: root.model.copyVariant === 2 ? "If I keep building this, I'll keep you in the loop."
                    : root.model.copyVariant === 4 ? "Some permissions were revoked. Grant all four below to keep using Parlune."
                    : root.model.copyVariant === 5 ? "A friendly companion that lives next to your cursor and learns what you're working on." : ""
            }
            // A reassurance, not a warning: in the colour of the line above.
            Text { textFormat: Text.PlainText;
                objectName: "backgroundNote"
                visible: root.model.copyVariant === 5
                width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 11; color: root.c.textTertiary
                text: "Nothing runs in the background. Parlune only takes a screenshot when you press the hot key, so you can grant that permission in peace."
            }
        }

        // Model picker
        Item { visible: root.model.showsModelPicker; width: 1; height: 12 }
        Item {
            objectName: "modelPicker"
            visible: root.model.showsModelPicker
            width: parent.width; height: 24 + 8
            Text { textFormat: Text.PlainText; x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Model"; font.pixelSize: 13; font.weight: Font.Medium; color: root.c.textSecondary }
            Rectangle {
                anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                width: options.width; height: options.height; radius: 6; color: "#0fffffff"; border.color: root.c.borderSubtle; border.width: 0.5
                Row {
                    id: options
                    Repeater {
                        model: [{ label: "Sonnet", id: "claude-sonnet-4-6" }, { label: "Opus", id: "claude-opus-4-6" }]
                        Rectangle {
                            required property var modelData
                            readonly property bool selected: root.model.selectedModel === modelData.id
                            objectName: "option-" + modelData.label
                            width: optionLabel.implicitWidth + 20; height: optionLabel.implicitHeight + 10; radius: 5
                            color: selected ? "#1affffff" : "transparent"
                            Text { textFormat: Text.PlainText; id: optionLabel; anchors.centerIn: parent; text: modelData.label; font.pixelSize: 11; font.weight: Font.Medium; color: parent.selected ? root.c.textPrimary : root.c.textTertiary }
                            CompanionButton { ringRadius: 5; onClicked: root.model.chooseModel(modelData.id) }
                        }
                    }
                }
            }
        }

        // The last voice turn's failure
        Item { visible: root.model.voiceTurnError.length > 0; width: 1; height: 8 }
        Text {
            objectName: "voiceTurnError"
            visible: root.model.voiceTurnError.length > 0
            x: 16; width: parent.width - 32; wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.model.voiceTurnError
            font.pixelSize: 11
            color: Qt.rgba(0.9, 0.4, 0.4, 1)
        }

        // What this desktop keeps from the arrow
        Item { visible: root.model.pointerNote.length > 0; width: 1; height: 8 }
        Text {
            objectName: "pointerNote"
            visible: root.model.pointerNote.length > 0
            x: 16; width: parent.width - 32; wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.model.pointerNote
            font.pixelSize: 11
            color: root.c.textSecondary
        }

        // Permissions
        Item { visible: root.model.showsPermissions; width: 1; height: 16 }
        CompanionPermissionRows {
            visible: root.model.showsPermissions
            x: 16; width: parent.width - 32
            model: root.model
        }

        // E-mail and Start
        Item { visible: root.model.showsEmailCapture || root.model.showsStartButton; width: 1; height: 16 }
        Column {
            visible: root.model.showsEmailCapture
            x: 16; width: parent.width - 32; spacing: 8
            Rectangle {
                width: parent.width; height: email.implicitHeight + 16; radius: 8; color: "#14ffffff"
                border.color: email.activeFocus ? BrenvollStyle.accent : root.c.borderSubtle; border.width: email.activeFocus ? 2 : 0.5
                TextInput {
                    id: email
                    objectName: "emailField"
                    x: 12; width: parent.width - 24; anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 13; color: root.c.textPrimary; clip: true
                    activeFocusOnTab: true
                    text: root.model.emailInput
                    onTextEdited: root.model.emailInput = text
                    // Return sends the address, as Submit does.
                    Keys.onReturnPressed: if (root.model.canSubmitEmail) root.model.submitEmail()
                    Keys.onEnterPressed: if (root.model.canSubmitEmail) root.model.submitEmail()
                    Text { textFormat: Text.PlainText; visible: email.text.length === 0; text: "Enter your email"; font: email.font; color: root.c.textTertiary }
                }
            }
            Rectangle {
                objectName: "submitButton"
                width: parent.width; height: submitLabel.implicitHeight + 20; radius: 10
                color: root.model.canSubmitEmail ? root.c.accent : Qt.rgba(root.c.accent.r, root.c.accent.g, root.c.accent.b, 0.4)
                Text { textFormat: Text.PlainText; id: submitLabel; anchors.centerIn: parent; text: "Submit"; font.pixelSize: 14; font.weight: Font.DemiBold; color: root.c.textOnAccent }
                CompanionButton { ringRadius: 10; enabled: root.model.canSubmitEmail; onClicked: root.model.submitEmail() }
            }
        }
        Rectangle {
            objectName: "startButton"
            visible: root.model.showsStartButton
            x: 16; width: parent.width - 32; height: startLabel.implicitHeight + 20; radius: 10; color: root.c.accent
            Text { textFormat: Text.PlainText; id: startLabel; anchors.centerIn: parent; text: "Start"; font.pixelSize: 14; font.weight: Font.DemiBold; color: root.c.textOnAccent }
            CompanionButton { ringRadius: 10; onClicked: root.model.startCompanion() }
        }

        // Start at login: off until the user turns it on.
        Item { visible: root.model.offersStartAtLogin; width: 1; height: 12 }
        Item {
            objectName: "startAtLoginRow"
            visible: root.model.offersStartAtLogin
            x: 16; width: parent.width - 32; height: 22
            Text { textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter; text: "Start at login"; font.pixelSize: 13; font.weight: Font.Medium; color: root.c.textSecondary }
            Rectangle {
                objectName: "startAtLoginSwitch"
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                width: 30; height: 18; radius: 9
                color: root.model.startsAtLogin ? root.c.accent : "#26ffffff"
                Rectangle { x: root.model.startsAtLogin ? parent.width - width - 2 : 2; y: 2; width: 14; height: 14; radius: 7; color: "white" }
                CompanionButton { ringRadius: 9; onClicked: root.model.startsAtLogin = !root.model.startsAtLogin }
            }
        }

        Item { width: 1; height: 12 }
        Rectangle { x: 16; width: parent.width - 32; height: 1; color: root.c.borderSubtle }

        // Footer
        Item {
            width: parent.width; height: quitRow.implicitHeight + 24
            Item {
                objectName: "quitButton"
                x: 16; anchors.verticalCenter: parent.verticalCenter
                width: quitRow.implicitWidth; height: quitRow.implicitHeight
                // The companion is a process of its own beside the app: this ends it, and the
                // app (dictation, the pill, the dashboard) goes on.
                Row {
                    id: quitRow
                    spacing: 6
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "power"; size: 11; color: root.c.textTertiary }
                    Text { textFormat: Text.PlainText; objectName: "quitLabel"; text: "Quit Parlune Companion"; font.pixelSize: 12; font.weight: Font.Medium; color: root.c.textTertiary }
                }
                CompanionButton { ringRadius: 4; onClicked: root.model.quit() }
            }
            Item {
                objectName: "replayButton"
                visible: root.model.showsReplay
                anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                width: replayRow.implicitWidth; height: replayRow.implicitHeight
                Row {
                    id: replayRow
                    spacing: 6
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "play.circle"; size: 11; color: root.c.textTertiary }
                    Text { textFormat: Text.PlainText; text: "Watch Onboarding Again"; font.pixelSize: 12; font.weight: Font.Medium; color: root.c.textTertiary }
                }
                CompanionButton { ringRadius: 4; onClicked: root.model.watchOnboardingAgain() }
            }
        }
    }
}
