import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui

// One permission: its symbol, title and subtitle, the status badge and "Open Settings".
RowLayout {
    id: root
    required property var row // {id, title, subtitle, icon, status, needed, statusText, canOpenSettings, canAsk, askLabel}
    signal openSettings()
    signal ask()

    objectName: "permissionRow_" + row.id
    spacing: 14

    // Granted, denied, not asked.
    // Granted in the live green, which is too light to read as text on light paper: deeper there.
    readonly property color statusColor: row.needed ? [BrenvollStyle.dark ? BrenvollStyle.liveGreen : "#1d6b2c", BrenvollStyle.red, BrenvollStyle.orange][row.status]
                                                    : BrenvollStyle.ink600

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        Layout.preferredWidth: 26
        name: root.row.icon
        size: 18
        color: BrenvollStyle.ink600
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 3
        Label {
            objectName: "permissionTitle"
            text: root.row.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: BrenvollStyle.ink900
        }
        Label {
            objectName: "permissionSubtitle"
            Layout.fillWidth: true
            text: root.row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: BrenvollStyle.ink600
        }
    }
    Rectangle {
        objectName: "statusBadge"
        readonly property string text: badgeText.text
        implicitWidth: badgeText.implicitWidth + 16
        implicitHeight: badgeText.implicitHeight + 6
        color: Qt.rgba(root.statusColor.r, root.statusColor.g, root.statusColor.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(root.statusColor.r, root.statusColor.g, root.statusColor.b, 0.4)
        Label {
            id: badgeText
            anchors.centerIn: parent
            text: root.row.statusText.toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: Font.Medium
            font.letterSpacing: 1.4
            color: root.statusColor
        }
    }
    AbstractButton {
        id: askButton
        objectName: "askButton"
        // The desktop asks the user itself, in its own dialog, when Parlune asks it; the
        // accessibility bus is allowed at once, as in the first run.
        visible: root.row.canAsk === true
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        contentItem: Label {
            text: root.row.askLabel
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: BrenvollStyle.ink900
        }
        background: Rectangle {
            color: "transparent"
            border.width: 1
            border.color: BrenvollStyle.hairline
            DashboardFocusRing { shown: askButton.visualFocus; cornerRadius: 0 }
        }
        onClicked: root.ask()
    }
    AbstractButton {
        id: openSettingsButton
        objectName: "openSettingsButton"
        // Hidden where there is nothing to open: no grant of this kind, or no settings application.
        visible: root.row.canOpenSettings
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        contentItem: Label {
            text: "Open Settings"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: BrenvollStyle.ink900
        }
        background: Rectangle {
            color: "transparent"
            border.width: 1
            border.color: BrenvollStyle.hairline
            DashboardFocusRing { shown: openSettingsButton.visualFocus; cornerRadius: 0 }
        }
        onClicked: root.openSettings()
    }
}
