import QtQuick
import QtQuick.Layouts
import Parlune.Ui
import Parlune.Onboarding

// The layout both permission steps fill in: eyebrow, title, bullets, then the granted badge or
// the buttons with the status dots and the footnote.
Item {
    id: root
    property string eyebrow
    property string titleLead
    property string titleAccent
    property var bullets: []
    property string footnote
    property bool granted: false
    property bool hasOpenSettings: false
    property var granularDots: [] // [{name, granted}]
    property bool dotsWhenGranted: false
    signal allow()
    signal openSettings()
    // A road whose consent the desktop asks in a dialog of its own: {id, line} of granularDots.
    signal askDesktop(string id)

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, root.width)
        spacing: 18

        Item { Layout.preferredHeight: 12 - column.spacing }
        PLText {
            objectName: "eyebrow"
            text: root.eyebrow
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.6
            color: PLColors.tertiary
        }
        TitleLine { lead: root.titleLead; accent: root.titleAccent }
        Column {
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: root.bullets
                Row {
                    spacing: 12
                    width: parent.width
                    Rectangle { y: 8; width: 4; height: 4; radius: 2; color: PLColors.tertiary }
                    PLText {
                        objectName: "bullet"
                        width: parent.width - 16
                        text: modelData
                        px: 14
                        color: PLColors.primary
                        opacity: 0.82
                        wrapMode: Text.WordWrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 20
                    }
                }
            }
        }
        Row {
            objectName: "grantedBadge"
            visible: root.granted
            spacing: 8
            SymbolIcon { name: "checkmark.seal.fill"; size: 16; color: PLColors.green; anchors.verticalCenter: parent.verticalCenter }
            PLText {
                anchors.verticalCenter: parent.verticalCenter
                text: "GRANTED"
                face: "DepartureMono-Regular"
                px: 11
                tracking: 1.6
                color: PLColors.green
            }
        }
        Row {
            visible: !root.granted
            spacing: 10
            PrimaryButton { objectName: "allowButton"; label: "Allow"; onClicked: root.allow() }
            SecondaryButton {
                objectName: "openSettingsButton"
                visible: root.hasOpenSettings
                label: "Open Settings"
                onClicked: root.openSettings()
            }
        }
        Row {
            visible: (!root.granted || root.dotsWhenGranted) && root.granularDots.length > 0
            Layout.topMargin: 6
            spacing: 18
            Repeater {
                model: root.granularDots
                Row {
                    objectName: "dot_" + modelData.name
                    property bool granted: modelData.granted
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.granted ? "checkmark.circle.fill" : "circle.dotted"
                        size: 12
                        color: modelData.granted ? PLColors.green : PLColors.tertiary
                    }
                    PLText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name
                        face: "DepartureMono-Regular"
                        px: 10
                        tracking: 1.4
                        color: PLColors.secondary
                    }
                }
            }
        }
        // The desktop's own questions, each with what its dialog will ask and what to do in it,
        // opened from here while Parlune's window is in front.
        Repeater {
            model: root.granularDots.filter(function(road) { return road.canAsk === true })
            RowLayout {
                objectName: "consent_" + modelData.id
                Layout.fillWidth: true
                spacing: 12
                PLText {
                    objectName: "consentLine"
                    Layout.fillWidth: true
                    text: modelData.line
                    px: 12
                    color: PLColors.secondary
                    wrapMode: Text.WordWrap
                }
                SecondaryButton {
                    objectName: "askDesktopButton"
                    label: "Ask"
                    onClicked: root.askDesktop(modelData.id)
                }
            }
        }
        PLText {
            objectName: "footnote"
            visible: !root.granted && root.footnote.length > 0
            Layout.topMargin: 4
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: root.footnote
            face: "DepartureMono-Regular"
            px: 10
            tracking: 1.4
            color: PLColors.tertiary
        }
        Item { Layout.preferredHeight: 8 - column.spacing }
    }
}
