import QtQuick
import Parlune.Ui

// The panel's permission section: one row per permission with its state and its grant button.
Column {
    id: section
    required property var model
    readonly property var c: model.palette
    spacing: 2

    component Pill: Rectangle {
        id: pill
        property string label
        property bool outlined: false
        signal activated()
        width: pillText.implicitWidth + 20; height: pillText.implicitHeight + 8; radius: height / 2
        color: outlined ? "transparent" : section.c.accent
        border.color: outlined ? section.c.borderSubtle : "transparent"; border.width: outlined ? 0.8 : 0
        Text { textFormat: Text.PlainText; id: pillText; anchors.centerIn: parent; text: pill.label; font.pixelSize: 11; font.weight: Font.DemiBold; color: pill.outlined ? section.c.textSecondary : section.c.textOnAccent }
        CompanionButton { ringRadius: pill.radius; onClicked: pill.activated() }
    }

    component PermissionRow: Item {
        id: row
        property string symbol
        property string label
        property string subtitle
        property bool granted
        property bool findApp: false
        property bool offersGrant: true
        signal grant()
        width: section.width; height: Math.max(labels.implicitHeight, 22) + 12
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 16; height: 16
            SymbolIcon {
                objectName: "symbol"
                anchors.centerIn: parent
                size: 12
                name: row.symbol
                color: row.granted ? section.c.textTertiary : section.c.warning
            }
        }
        // The labels end where the mark or the buttons begin; a long subtitle wraps.
        Column {
            id: labels
            x: 16 + 8; anchors.verticalCenter: parent.verticalCenter; spacing: 1
            width: (row.granted ? grantedMark.x : actions.x) - x - 8
            Text { textFormat: Text.PlainText; width: parent.width; elide: Text.ElideRight; text: row.label; font.pixelSize: 13; font.weight: Font.Medium; color: section.c.textSecondary }
            Text { objectName: "subtitle"; textFormat: Text.PlainText; width: parent.width; wrapMode: Text.Wrap; visible: row.subtitle.length > 0; text: row.subtitle; font.pixelSize: 10; color: section.c.textTertiary }
        }
        Row {
            id: grantedMark
            objectName: "grantedMark"
            visible: row.granted
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; spacing: 4
            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: section.c.success }
            Text { textFormat: Text.PlainText; objectName: "granted"; text: "Granted"; font.pixelSize: 11; font.weight: Font.Medium; color: section.c.success }
        }
        Row {
            id: actions
            visible: !row.granted
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; spacing: 6
            Pill { objectName: "grantButton"; visible: row.offersGrant; label: "Grant"; onActivated: row.grant() }
            Pill { objectName: "findAppButton"; visible: row.findApp && section.model.offersFindApp; label: "Find App"; outlined: true; onActivated: section.model.findApp() }
        }
    }

    Text { textFormat: Text.PlainText; width: section.width; bottomPadding: 6; text: "PERMISSIONS"; font.pixelSize: 10; font.weight: Font.DemiBold; color: section.c.textTertiary }
    PermissionRow { objectName: "microphoneRow"; symbol: "mic"; label: "Microphone"; offersGrant: section.model.offersMicrophoneGrant; granted: section.model.hasMicrophonePermission; onGrant: section.model.grantMicrophone() }
    PermissionRow { objectName: "accessibilityRow"; symbol: "hand.raised"; label: "Accessibility"; findApp: true; granted: section.model.hasAccessibilityPermission; onGrant: section.model.grantAccessibility() }
    PermissionRow { objectName: "screenRecordingRow"; symbol: "rectangle.dashed.badge.record"; label: "Screen Recording"; offersGrant: section.model.offersScreenRecordingGrant; subtitle: section.model.screenRecordingSubtitle; granted: section.model.hasScreenRecordingPermission; onGrant: section.model.grantScreenRecording() }
    PermissionRow { objectName: "screenContentRow"; visible: section.model.hasScreenRecordingPermission; symbol: "eye"; label: "Screen Content"; granted: section.model.hasScreenContentPermission; onGrant: section.model.grantScreenContent() }
}
