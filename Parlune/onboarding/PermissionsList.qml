import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui
import Parlune.Onboarding

// The settings page's list of desktop permissions: a relaunch banner when a new grant needs one,
// "Request every permission" and "Quit & Relaunch", and one row per permission. It keeps its own
// monitor and refreshes when shown and whenever the application becomes active.
ColumnLayout {
    id: root
    spacing: 12

    property PermissionMonitor monitor: PermissionMonitor {}

    Component.onCompleted: monitor.refresh()
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                root.monitor.refresh();
        }
    }

    Rectangle {
        objectName: "relaunchBanner"
        visible: root.monitor.needsRelaunch
        Layout.fillWidth: true
        implicitHeight: banner.implicitHeight + 20
        radius: 8
        color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.1)
        border.width: 1
        border.color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.4)
        RowLayout {
            id: banner
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            SymbolIcon { name: "exclamationmark.triangle.fill"; size: 14; color: BrenvollStyle.orange }
            Label {
                text: "New permissions granted — relaunch to apply."
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: BrenvollStyle.ink900
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: bannerRelaunch
                objectName: "bannerRelaunchButton"
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                contentItem: Label { textFormat: Text.PlainText; text: "Quit & Relaunch"; font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
                background: Rectangle {
                    radius: 6
                    color: BrenvollStyle.orange
                    DashboardFocusRing { shown: bannerRelaunch.visualFocus }
                }
                onClicked: root.monitor.quitAndRelaunch()
            }
        }
    }

    RowLayout {
        objectName: "permissionActions"
        spacing: 10
        AbstractButton {
            id: requestEvery
            objectName: "requestEveryPermission"
            leftPadding: 16
            rightPadding: 16
            topPadding: 10
            bottomPadding: 10
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { name: "wand.and.stars"; size: 14; color: BrenvollStyle.paper }
                Label { textFormat: Text.PlainText; text: "Request every permission"; font.pixelSize: 13; font.weight: Font.DemiBold; color: BrenvollStyle.paper }
            }
            background: Item {
                Rectangle { anchors.fill: parent; radius: 8; color: BrenvollStyle.ink900; opacity: 0.92 }
                DashboardFocusRing { shown: requestEvery.visualFocus; cornerRadius: 8 }
            }
            onClicked: root.monitor.runDiagnostic(root.Window.window)
        }
        AbstractButton {
            id: quitAndRelaunch
            objectName: "quitAndRelaunch"
            leftPadding: 16
            rightPadding: 16
            topPadding: 10
            bottomPadding: 10
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { name: "arrow.clockwise"; size: 14; color: BrenvollStyle.ink900 }
                Label { textFormat: Text.PlainText; text: "Quit & Relaunch"; font.pixelSize: 13; font.weight: Font.DemiBold; color: BrenvollStyle.ink900 }
            }
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.5)
                DashboardFocusRing { shown: quitAndRelaunch.visualFocus; cornerRadius: 8 }
            }
            onClicked: root.monitor.quitAndRelaunch()
        }
    }

    ColumnLayout {
        objectName: "permissionRows"
        Layout.fillWidth: true
        spacing: 10
        // One delegate per row for as long as the list lives, told of each refresh: a row made anew
        // under a press held down would lose that press (the press that brings Parlune to the
        // front refreshes the list, which then shows what changed meanwhile).
        Repeater {
            model: root.monitor.rows.length
            PanelSculpted {
                required property int index
                readonly property var modelData: root.monitor.rows[index]
                Layout.fillWidth: true
                implicitHeight: permissionRow.implicitHeight + 28
                cornerRadius: 12
                variant: PanelSculpted.Paper
                PermissionRow {
                    id: permissionRow
                    x: 14
                    y: 14
                    width: parent.width - 28
                    row: modelData
                    onOpenSettings: root.monitor.openSettings(modelData.id)
                    onAsk: root.monitor.ask(modelData.id, root.Window.window)
                }
            }
        }
    }
}
