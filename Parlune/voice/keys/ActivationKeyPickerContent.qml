import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Parlune.Ui

// The activation-key chooser: one card per key; a click anywhere on a card picks its key.
ColumnLayout {
    id: root
    required property var model
    spacing: 16

    Repeater {
        model: root.model.cards

        delegate: AbstractButton {
            id: card
            required property var modelData
            readonly property bool isSelected: root.model.selected === modelData.key
            objectName: "card_" + modelData.key
            Layout.fillWidth: true
            padding: 14
            onClicked: root.model.choose(modelData.key)

            background: PanelSculpted {
                cornerRadius: 12
                variant: PanelSculpted.Paper
                DashboardFocusRing { shown: card.visualFocus; cornerRadius: 12; inside: true }
            }

            contentItem: RowLayout {
                spacing: 12

                IconImage {
                    objectName: "radio"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    source: BrenvollStyle.icon(card.isSelected ? "largecircle.fill.circle" : "circle")
                    sourceSize: Qt.size(18, 18)
                    color: card.isSelected ? BrenvollStyle.ink900 : BrenvollStyle.ink400
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3

                    RowLayout {
                        spacing: 8
                        Rectangle {
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: keyCapText.implicitWidth + 10
                            implicitHeight: keyCapText.implicitHeight + 2
                            radius: 4
                            color: "transparent"
                            border.width: 1
                            border.color: BrenvollStyle.hairline
                            Text {
                                id: keyCapText
                                objectName: "keyCap"
                                anchors.centerIn: parent
                                text: card.modelData.keyCap
                                textFormat: Text.PlainText
                                font.family: BrenvollStyle.monoFamily
                                font.pixelSize: 10
                                color: BrenvollStyle.ink600
                            }
                        }
                        Text {
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: BrenvollStyle.ink900
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.advice
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: BrenvollStyle.ink600
                    }
                    Text {
                        objectName: "note"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: card.modelData.note
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: BrenvollStyle.ink900
                    }
                }
            }
        }
    }
}
