import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Parlune.Ui

// One skill's card: icon, name and description; a built-in skill adds its sample request with
// "TRY THIS" and a link to its instructions file.
Item {
    id: row

    // A map of SkillsTabModel.skills.
    property var skill: ({})
    readonly property bool builtIn: skill.hasCatalogEntry === true

    signal tryThis(string prompt)
    signal viewDetails()

    objectName: "skillRow_" + (skill.id || "")
    implicitHeight: column.implicitHeight + 32

    PanelSculpted { anchors.fill: parent; cornerRadius: 12 }

    Column {
        id: column
        x: 16
        y: 16
        width: row.width - 32
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(texts.implicitHeight, icon.height)
            SymbolIcon {
                id: icon
                objectName: "icon"
                x: 2
                y: 1
                name: row.skill.icon || "puzzlepiece.extension"
                size: 14
                color: BrenvollStyle.ink600
            }
            Column {
                id: texts
                x: 28
                width: parent.width - x
                spacing: 3
                Text {
                    objectName: "name"
                    width: parent.width
                    text: row.skill.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.ink900
                }
                Text {
                    objectName: "description"
                    width: parent.width
                    text: row.skill.description || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: BrenvollStyle.pointSize(12.5)
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(12.5 * 1.2) + 2
                    color: BrenvollStyle.ink600
                }
            }
        }

        Item {
            objectName: "tryLine"
            visible: row.builtIn
            width: parent.width
            height: visible ? tryButton.implicitHeight : 0

            T.AbstractButton {
                id: tryButton
                objectName: "tryButton"
                readonly property string tooltip: "Pre-fill the chat with: " + (row.skill.samplePrompt || "")
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: tooltip
                onClicked: row.tryThis(row.skill.samplePrompt)
                contentItem: Row {
                    spacing: 5
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "play.fill"
                        size: 9
                        color: BrenvollStyle.paper
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "TRY THIS"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.8
                        color: BrenvollStyle.paper
                    }
                }
                background: Rectangle {
                    color: BrenvollStyle.ink900
                    radius: 4
                }
            }

            Text {
                objectName: "samplePrompt"
                anchors.verticalCenter: parent.verticalCenter
                x: tryButton.width + 8
                width: detailsButton.x - x - 8
                text: row.skill.samplePrompt || ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pointSize: BrenvollStyle.pointSize(11.5)
                font.italic: true
                color: BrenvollStyle.ink600
            }

            T.AbstractButton {
                id: detailsButton
                objectName: "viewDetailsButton"
                readonly property string tooltip: "Open the skill's instructions file in your editor"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: tooltip
                onClicked: row.viewDetails()
                contentItem: Text {
                    text: "VIEW DETAILS"
                    textFormat: Text.PlainText
                    font.pointSize: BrenvollStyle.pointSize(9.5)
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.8
                    color: BrenvollStyle.ink600
                }
            }
        }
    }
}
