import QtQuick
import Parlune.Ui

// The pill's quick guide: one row per control of the input card.
Column {
    id: root
    padding: 16
    spacing: 13
    width: 290

    Text {
        text: qsTr("Quick guide")
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: BrenvollStyle.label
    }

    Repeater {
        model: [
            ["line.3.horizontal", "Home", "Back to suggestions + your past chats."],
            ["brain", "Pro reasoning", "Use a smarter model for the next reply."],
            ["waveform.badge.mic", "Interview mode", "Listen live and answer questions in real time."],
            ["sparkles", "Answer this", "While interview mode is on, get an instant answer."],
            ["arrow.counterclockwise", "New chat", "Start a fresh conversation."],
            ["arrow.up.circle.fill", "Send", "Send your message — or just press Return."]
        ]
        Row {
            required property var modelData
            spacing: 10
            Item {
                width: 18
                height: 16
                SymbolIcon { anchors.centerIn: parent; name: modelData[0]; size: 13; color: BrenvollStyle.secondaryLabel }
            }
            Column {
                spacing: 1
                width: root.width - 2 * root.padding - 28
                Text {
                    text: modelData[1]
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.label
                }
                Text {
                    width: parent.width
                    text: modelData[2]
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: BrenvollStyle.secondaryLabel
                }
            }
        }
    }
}
