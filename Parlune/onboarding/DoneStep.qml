import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui
import Parlune.Onboarding

// The last step: where things can be customised, and the sign-in that the hotkeys need.
Flickable {
    id: root
    objectName: "doneStep"
    required property var auth   // the account session: its email while signed in
    required property var signIn // the sign-in form's model
    required property var onboarding

    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // The signed-out card is taller than the window leaves room for: the bar shows that the
    // page scrolls down to the address field.
    ScrollBar.vertical: ScrollBar {
        objectName: "doneScrollBar"
        policy: root.contentHeight > root.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    readonly property color primary: PLColors.primary

    // A control the keyboard moves to below or above the fold is scrolled into view. In the
    // sign-in card the rest of the card below it comes too, so that what answers the field
    // (the code's stage, an error line) is seen by a user who never touches the mouse.
    readonly property Item keysHolder: Window.activeFocusItem
    onKeysHolderChanged: Qt.callLater(root.showKeysHolder)
    onContentHeightChanged: Qt.callLater(root.showKeysHolder)
    function within(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }
    function showKeysHolder() {
        const holder = root.keysHolder
        if (!holder || !root.within(holder, root.contentItem))
            return
        const margin = 12
        const top = holder.mapToItem(root.contentItem, 0, 0).y - margin
        let bottom = top + holder.height + 2 * margin
        if (root.within(holder, signInCard)) {
            const cardBottom = signInCard.mapToItem(root.contentItem, 0, signInCard.height).y + margin
            bottom = Math.max(bottom, Math.min(cardBottom, top + root.height))
        }
        if (top < root.contentY)
            root.contentY = Math.max(0, top)
        else if (bottom > root.contentY + root.height)
            root.contentY = Math.max(0, Math.min(root.contentHeight - root.height, bottom - root.height))
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 22

        Item { Layout.preferredHeight: 8 - column.spacing }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 72
                height: 72
                radius: 36
                color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.06)
                SymbolIcon { anchors.centerIn: parent; name: "checkmark"; size: 30; color: PLColors.primary }
            }
            // All set only once signed in: until then the hot keys wait for the card below.
            TitleLine {
                objectName: "doneTitle"
                Layout.alignment: Qt.AlignHCenter
                lead: root.onboarding.signedIn ? "You're all " : "One last "
                accent: root.onboarding.signedIn ? "set." : "step."
                leadPx: 36
                accentPx: 40
            }
        }

        Rectangle {
            objectName: "hintsCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(560, root.width)
            implicitHeight: hints.implicitHeight + 36
            radius: 12
            color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.04)
            ColumnLayout {
                id: hints
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12
                PLText { text: "CUSTOMIZE"; face: "DepartureMono-Regular"; px: 10; tracking: 1.6; color: PLColors.tertiary }
                Repeater {
                    model: [
                        { symbol: "rectangle.topthird.inset.filled", text: root.onboarding.dashboardHint },
                        { symbol: "keyboard", text: DesktopText.say("Remap every key in the Home tab — pick which key triggers chat, dictation, notch.") },
                        { symbol: "doc.on.clipboard", text: DesktopText.say("History tab tracks every dictation + AI answer Parlune ever pasted, ready to re-copy.") }
                    ]
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        SymbolIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: modelData.symbol; size: 14; color: PLColors.secondary }
                        PLText {
                            Layout.fillWidth: true
                            text: modelData.text
                            px: 13
                            color: PLColors.primary
                            opacity: 0.85
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }

        // No tray on this desktop: the keys are the way back to Parlune.
        PLText {
            objectName: "reachWithoutTray"
            visible: root.onboarding.reachWithoutTray.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(560, root.width)
            wrapMode: Text.WordWrap
            text: root.onboarding.reachWithoutTray
            px: 13
            color: PLColors.primary
        }

        Rectangle {
            id: signInCard
            objectName: "signInCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(560, root.width)
            implicitHeight: card.implicitHeight + 36
            radius: 12
            color: Qt.rgba(root.primary.r, root.primary.g, root.primary.b, 0.04)
            ColumnLayout {
                id: card
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12
                readonly property bool signedIn: root.auth.email.length > 0
                PLText {
                    objectName: "signInCardTitle"
                    text: card.signedIn ? "SIGNED IN" : "SIGN IN  ·  REQUIRED FOR HOTKEYS"
                    face: "DepartureMono-Regular"
                    px: 10
                    tracking: 1.6
                    color: card.signedIn ? PLColors.green : PLColors.tertiary
                }
                RowLayout {
                    visible: card.signedIn
                    spacing: 8
                    SymbolIcon { name: "checkmark.circle.fill"; size: 14; color: PLColors.green }
                    PLText { objectName: "signedInEmail"; text: root.auth.email; px: 14; weight: Font.Medium; color: PLColors.primary }
                }
                PLText {
                    visible: card.signedIn
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Your hotkeys are unlocked. Your dictation, AI answers, and clipboard history stay on this computer."
                    px: 12
                    color: PLColors.secondary
                }
                Loader {
                    Layout.fillWidth: true
                    active: !card.signedIn
                    visible: active
                    sourceComponent: SignInForm { model: root.signIn; showsEyebrow: false }
                }
            }
        }
        Item { Layout.preferredHeight: 12 - column.spacing }
    }
}
