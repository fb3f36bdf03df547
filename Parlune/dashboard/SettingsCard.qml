import QtQuick
import QtQuick.Controls
import Parlune.Ui

// One card of the settings page: a headline with a symbol at the far end, a description, and a
// radio group of options ({value, label}) bound to `selected`. `chosen` is emitted on a click.
PanelSculpted {
    id: root

    property string name
    property string symbol
    property string description
    property var options: []
    property string selected

    signal chosen(string value)

    cornerRadius: 12
    variant: PanelSculpted.Paper
    implicitHeight: column.implicitHeight + 40

    Column {
        id: column
        x: 20
        y: 20
        width: root.width - 40
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, 16)
            Text {
                id: heading
                objectName: "name"
                anchors.verticalCenter: parent.verticalCenter
                text: root.name
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: BrenvollStyle.ink900
            }
            SymbolIcon {
                objectName: "symbol"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: root.symbol
                size: 16
                color: BrenvollStyle.ink600
            }
        }
        Text {
            objectName: "description"
            width: parent.width
            text: root.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: BrenvollStyle.ink600
        }
        Column {
            spacing: 6
            Repeater {
                model: root.options
                delegate: AbstractButton {
                    id: option
                    required property var modelData
                    readonly property bool isSelected: root.selected === modelData.value
                    objectName: "option_" + modelData.value
                    padding: 2
                    onClicked: root.chosen(modelData.value)
                    DashboardFocusRing { shown: option.visualFocus }
                    contentItem: Row {
                        spacing: 8
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: option.isSelected ? "largecircle.fill.circle" : "circle"
                            size: 15
                            color: option.isSelected ? BrenvollStyle.ink900 : BrenvollStyle.ink400
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: option.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: BrenvollStyle.ink900
                        }
                    }
                }
            }
        }
    }
}
