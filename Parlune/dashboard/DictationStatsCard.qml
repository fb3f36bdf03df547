import QtQuick
import Parlune.Ui

// How fast the user speaks compared with typing: today, lifetime and the comparison, or an
// explanation before the first dictation. Read-only.
Column {
    id: root
    objectName: "dictationStatsCard"
    spacing: 14

    DictationStatsModel {
        id: stats
    }

    component StatTile: PanelSculpted {
        id: tile
        property string label
        property string value
        property string unit
        property string sub
        property color tint
        cornerRadius: 12
        variant: PanelSculpted.Paper
        implicitHeight: tileColumn.implicitHeight + 28
        Column {
            id: tileColumn
            x: 14
            y: 14
            width: tile.width - 28
            spacing: 6
            SymbolIcon {
                name: "waveform"
                size: 18
                color: tile.tint
            }
            Text {
                text: tile.label
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: BrenvollStyle.secondaryLabel
            }
            Row {
                spacing: 4
                width: parent.width
                Text {
                    id: valueText
                    objectName: "value"
                    text: tile.value
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.ink900
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 22 * 0.7
                    width: Math.min(implicitWidth, parent.width - (unitText.visible ? unitText.implicitWidth + 4 : 0))
                    elide: Text.ElideNone
                }
                Text {
                    id: unitText
                    objectName: "unit"
                    visible: tile.unit.length > 0 && tile.value !== "—"
                    anchors.baseline: valueText.baseline
                    text: tile.unit
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: BrenvollStyle.secondaryLabel
                }
            }
            Text {
                objectName: "sub"
                width: parent.width
                text: tile.sub
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: BrenvollStyle.secondaryLabel
            }
        }
    }

    Item {
        width: root.width
        height: title.implicitHeight
        DisplayTitle {
            id: title
            leading: "Voice "
            italic: "throughput."
            size: 26
            width: implicitWidth
            height: implicitHeight
        }
        Text {
            objectName: "sessions"
            visible: !stats.isEmpty
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            text: stats.sessionsText
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: BrenvollStyle.ink600
        }
    }

    Row {
        objectName: "tiles"
        visible: !stats.isEmpty
        width: root.width
        spacing: 14
        readonly property real tileWidth: (width - 2 * spacing) / 3
        StatTile {
            objectName: "todayTile"
            width: parent.tileWidth
            label: "Today"
            value: stats.todayValue
            unit: "WPM"
            sub: stats.todaySub
            tint: "#0a84ff"
        }
        StatTile {
            objectName: "lifetimeTile"
            width: parent.tileWidth
            label: "Lifetime"
            value: stats.lifetimeValue
            unit: "WPM"
            sub: stats.lifetimeSub
            tint: "#bf5af2"
        }
        StatTile {
            objectName: "typingTile"
            width: parent.tileWidth
            label: "vs typing"
            value: stats.typingComparison
            sub: "average typist ≈ 40 WPM"
            tint: "#30d158"
        }
    }

    PanelSculpted {
        objectName: "emptyState"
        visible: stats.isEmpty
        width: root.width
        implicitHeight: emptyColumn.implicitHeight + 28
        height: implicitHeight
        cornerRadius: 12
        variant: PanelSculpted.Paper
        Column {
            id: emptyColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6
            Text {
                text: "No dictation yet"
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: BrenvollStyle.label
            }
            Text {
                width: parent.width
                text: DesktopText.say("Hold your activation key and speak — Parlune transcribes locally on the Neural Engine, and your words-per-minute will show up here.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: BrenvollStyle.ink600
            }
        }
    }
}
