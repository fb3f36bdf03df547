import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The first page: the product's name, the account chip, what is missing while accessibility is off, the keys of the four hotkey actions on a
// read-only panel with the keyboard illustration, and the words-per-minute card.
EditorialBackground {
    id: root
    objectName: "homeTab"

    HomeKeysModel {
        id: keys
    }
    AccessibilityNotice {
        id: accessibility
    }

    FocusFollower { flickable: scroll.contentItem }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Column {
            x: 40
            y: 36
            width: Math.min(1100, scroll.availableWidth - 80)
            spacing: 0

            // Header: the name, "Pick your keys." and the chip at the far end.
            Item {
                width: parent.width
                height: heading.implicitHeight + 28
                Column {
                    id: heading
                    spacing: 4
                    Text {
                        text: "PARLUNE"
                        textFormat: Text.PlainText
                        font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.6)
                        color: BrenvollStyle.ink600
                    }
                    Text {
                        objectName: "pickYourKeys"
                        text: "Pick your keys."
                        textFormat: Text.PlainText
                        font.pixelSize: 30
                        font.weight: Font.DemiBold
                        color: BrenvollStyle.ink900
                    }
                }
                AuthStatusChip {
                    anchors.right: parent.right
                    // Right of the notch's close button, which sits in the page's top corner.
                    anchors.rightMargin: 28
                    anchors.top: parent.top
                    anchors.topMargin: 4
                }
            }

            // While accessibility is off: what answers miss, and the first run's Allow.
            Item {
                visible: accessibility.text !== ""
                width: parent.width
                height: visible ? Math.max(offText.height, allowAccessibility.height) + 16 : 0

                Text {
                    id: offText
                    objectName: "accessibilityOff"
                    visible: text !== ""
                    width: parent.width - allowAccessibility.width - 16
                    text: accessibility.text
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: BrenvollStyle.orange
                }
                HairlineButton {
                    id: allowAccessibility
                    objectName: "allowAccessibility"
                    anchors.right: parent.right
                    label: "Allow"
                    onClicked: accessibility.allow()
                }
            }

            // The key panel.
            PanelSculpted {
                objectName: "keyPanel"
                width: parent.width
                implicitHeight: keyColumn.implicitHeight + 40
                cornerRadius: 12
                variant: PanelSculpted.Paper

                Column {
                    id: keyColumn
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 20

                    Item {
                        width: parent.width
                        height: yourKeys.implicitHeight
                        EditorialEyebrow { id: yourKeys; text: "Your keys"; muted: true }
                        EditorialEyebrow { anchors.right: parent.right; text: "Click a feature to see its key"; muted: true }
                    }

                    Text {
                        objectName: "hotkeyTaken"
                        visible: keys.takenNotice !== ""
                        width: parent.width
                        text: keys.takenNotice
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: BrenvollStyle.orange
                    }

                    Loader {
                        id: keyboard
                        objectName: "keyboard"
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: Qt.resolvedUrl("../onboarding/MacKeyboardView.qml")
                        // Without the illustration the panel shows only its rows.
                        visible: status === Loader.Ready
                        onLoaded: {
                            item.unit = 32
                            item.gap = 5
                            // A page left open rests: the band goes round twice from each
                            // selection or showing, then the app sleeps until something changes.
                            item.sweeps = 2
                            item.highlightedIds = Qt.binding(() => keys.highlightedIds)
                            // Its edges fade into the panel it sits on.
                            if (item.fadeColor !== undefined)
                                item.fadeColor = Qt.binding(() => BrenvollStyle.paper)
                        }
                    }

                    // Where the keys need the desktop's own bindings to reach us.
                    Text {
                        objectName: "desktopAdvice"
                        visible: text !== ""
                        width: parent.width
                        text: keys.desktopAdvice
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: BrenvollStyle.ink600
                    }

                    Column {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: keys.rows
                            delegate: FeatureRow {
                                required property var modelData
                                width: parent.width
                                row: modelData
                                isSelected: keys.selectedGroup === modelData.group
                                onSelect: keys.select(modelData.action)
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 24 }

            DictationStatsCard {
                width: parent.width
            }
            Item { width: 1; height: 24 + 60 + 36 }
        }
    }

    // One action: its symbol, title and subtitle, how and with which key it starts, and what it
    // does. A click anywhere on it selects it.
    component FeatureRow: AbstractButton {
        id: featureRow
        property var row
        property bool isSelected
        signal select()
        objectName: "row_" + row.action
        padding: 14
        onClicked: select()

        background: Rectangle {
            radius: 10
            color: featureRow.isSelected ? BrenvollStyle.bone : BrenvollStyle.paper
            border.width: featureRow.isSelected ? 1.2 : 0.6
            border.color: featureRow.isSelected ? Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.4) : BrenvollStyle.hairline
            DashboardFocusRing { shown: featureRow.visualFocus; cornerRadius: 10 }
        }

        contentItem: Column {
            spacing: 8
            Item {
                width: parent.width
                height: 34
                Rectangle {
                    id: symbolFrame
                    width: 34
                    height: 34
                    radius: 8
                    color: featureRow.isSelected ? BrenvollStyle.ink900 : BrenvollStyle.bone
                    SymbolIcon {
                        anchors.centerIn: parent
                        name: featureRow.row.symbol
                        size: 16
                        color: featureRow.isSelected ? BrenvollStyle.paper : BrenvollStyle.ink600
                    }
                }
                Column {
                    anchors.left: symbolFrame.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        text: featureRow.row.title
                        textFormat: Text.PlainText
                        font.pointSize: BrenvollStyle.pointSize(13.5)
                        font.weight: Font.DemiBold
                        color: BrenvollStyle.ink900
                    }
                    Text {
                        text: featureRow.row.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: BrenvollStyle.ink600
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Badge {
                        objectName: "trigger"
                        text: featureRow.row.trigger
                        pixelSize: 9.5
                        tracking: 1.4
                        textColor: BrenvollStyle.ink900
                        fill: BrenvollStyle.bone
                    }
                    Badge {
                        objectName: "key"
                        text: featureRow.row.badge
                        textColor: featureRow.isSelected ? BrenvollStyle.ink900 : BrenvollStyle.ink600
                        fill: featureRow.isSelected ? Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.08) : BrenvollStyle.bone
                    }
                    Badge {
                        objectName: "extraKey"
                        visible: featureRow.row.extraBadge.length > 0
                        text: featureRow.row.extraBadge
                        textColor: featureRow.isSelected ? BrenvollStyle.ink900 : BrenvollStyle.ink600
                        fill: featureRow.isSelected ? Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.08) : BrenvollStyle.bone
                    }
                }
            }
            Text {
                objectName: "description"
                width: parent.width
                text: featureRow.row.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.round(11.5 * 1.2 + 2)
                font.pointSize: BrenvollStyle.pointSize(11.5)
                color: BrenvollStyle.ink600
            }
            // Where this desktop keeps Parlune's own keys from it.
            Text {
                objectName: "nativeNote"
                visible: text !== ""
                width: parent.width
                text: featureRow.row.nativeNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: BrenvollStyle.pointSize(11.5)
                color: BrenvollStyle.ink900
            }
        }
    }

    component Badge: Rectangle {
        id: badge
        property string text
        property real pixelSize: 10.5
        property real tracking: 1.2
        property color textColor
        property color fill
        radius: 5
        color: fill
        implicitWidth: badgeText.implicitWidth + 16
        implicitHeight: badgeText.implicitHeight + 6
        width: implicitWidth
        height: implicitHeight
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: badge.text
            textFormat: Text.PlainText
            font: BrenvollStyle.face("DepartureMono-Regular", badge.pixelSize, badge.tracking)
            color: badge.textColor
        }
    }
}
