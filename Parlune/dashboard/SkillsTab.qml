import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Parlune.Ui

// The dashboard's Skills page: the installed skills with a one-click sample request each, the
// maintenance toolbar, and the cards of the last check and of the test run.
Item {
    id: page

    property SkillsTabModel model: SkillsTabModel {}

    readonly property color passGreen: Qt.rgba(0.18, 0.55, 0.30, 1)

    function tint(name) {
        switch (name) {
        case "red": return BrenvollStyle.red
        case "orange": return BrenvollStyle.orange
        case "green": return BrenvollStyle.liveGreen
        case "pass": return page.passGreen
        case "ink400": return BrenvollStyle.ink400
        }
        return BrenvollStyle.ink900
    }

    // An upper-case toolbar label, outlined or filled with ink.
    component ToolbarButton: T.AbstractButton {
        id: button
        property bool solid: false
        leftPadding: 10
        rightPadding: 10
        topPadding: 6
        bottomPadding: 6
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        opacity: enabled ? 1 : 0.5
        contentItem: Text {
            objectName: "label"
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 2
            // Paper on ink: white in the light appearance, and still readable in the dark one,
            // where ink turns light.
            color: button.solid ? BrenvollStyle.paper : BrenvollStyle.ink900
        }
        background: Rectangle {
            color: button.solid ? BrenvollStyle.ink900 : "transparent"
            border.width: button.solid ? 0 : 0.7
            border.color: BrenvollStyle.ink900
            DashboardFocusRing { shown: button.visualFocus; cornerRadius: 0 }
        }
    }

    // The frame both report cards share: a dot and a header, then rows.
    component ReportCard: Item {
        id: card
        property color dot
        property string header
        property string note
        default property alias rows: rowsColumn.data
        implicitHeight: cardColumn.implicitHeight + 28

        PanelSculpted { anchors.fill: parent; cornerRadius: 12 }
        Column {
            id: cardColumn
            x: 14
            y: 14
            width: card.width - 28
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(headerText.implicitHeight, noteText.implicitHeight)
                Rectangle {
                    objectName: "dot"
                    width: 7
                    height: 7
                    radius: 3.5
                    color: card.dot
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: headerText
                    objectName: "header"
                    x: 15
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.header
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.ink900
                }
                Text {
                    id: noteText
                    objectName: "note"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.note.length > 0
                    text: card.note
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: BrenvollStyle.ink600
                }
            }
            Column {
                id: rowsColumn
                width: parent.width
                spacing: 10
            }
        }
    }

    FocusFollower { flickable: scroller }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 72
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            x: 40
            y: 36
            width: Math.min(scroller.width - 80, 1100)

            // 1. How many skills are installed.
            Item {
                width: parent.width
                height: chip.implicitHeight + 24
                StatusChip {
                    id: chip
                    objectName: "statusChip"
                    width: implicitWidth
                    height: implicitHeight
                    text: "Skills"
                    trailing: page.model.skillCount + " installed"
                    variant: page.model.skillCount > 0 ? StatusChip.Ok : StatusChip.Ghost
                }
            }

            // 2.
            TabHeader {
                objectName: "tabHeader"
                width: parent.width
                height: implicitHeight
                eyebrow: "Skills"
                trailingEyebrow: "Click to try"
                title: "What Parlune "
                italic: "can do."
                size: 44
            }

            // 3.
            Item {
                width: parent.width
                height: intro.implicitHeight + 24
                Text {
                    id: intro
                    objectName: "intro"
                    width: Math.min(parent.width, 640)
                    text: "Parlune has these capabilities ready to go. Click any one to load a sample task into the chat — you can edit it before sending. Add more by dropping a skill folder into Skills."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(font.pixelSize * 1.2) + 3
                    color: BrenvollStyle.ink600
                }
            }

            // 4. Toolbar.
            Item {
                width: parent.width
                height: toolbar.implicitHeight + 16
                Row {
                    id: toolbar
                    objectName: "toolbar"
                    spacing: 8
                    ToolbarButton {
                        objectName: "reloadButton"
                        text: "Reload"
                        onClicked: page.model.reload()
                    }
                    ToolbarButton {
                        objectName: "openFolderButton"
                        text: "Open Skills folder"
                        onClicked: page.model.openSkillsFolder()
                    }
                    ToolbarButton {
                        objectName: "sanityButton"
                        text: page.model.verifying ? "Checking…" : "Sanity check"
                        enabled: !page.model.verifying
                        onClicked: page.model.sanityCheck()
                    }
                    ToolbarButton {
                        objectName: "testButton"
                        solid: true
                        text: page.model.testRunning ? "Testing…" : "Test all skills"
                        enabled: !page.model.testRunning
                        onClicked: page.model.testAll()
                    }
                }
            }

            // A hand-written triggers.json that does not load: where its mistake is.
            Text {
                objectName: "triggersProblem"
                visible: page.model.triggersProblem.length > 0
                width: parent.width
                height: visible ? implicitHeight + 16 : 0
                text: page.model.triggersProblem
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: BrenvollStyle.orange
            }

            // 5. The last static check.
            Item {
                width: parent.width
                visible: page.model.hasVerifyResult
                height: visible ? verifyCard.implicitHeight + 16 : 0
                ReportCard {
                    id: verifyCard
                    objectName: "verifyCard"
                    width: parent.width
                    height: implicitHeight
                    dot: page.model.verifyHasIssues ? BrenvollStyle.orange : BrenvollStyle.liveGreen
                    header: page.model.verifyHeader
                    Repeater {
                        model: page.model.verifyIssues
                        Row {
                            required property string modelData
                            objectName: "issueRow"
                            width: verifyCard.width - 28
                            spacing: 6
                            Text {
                                text: "·"
                                textFormat: Text.PlainText
                                color: BrenvollStyle.orange
                            }
                            Text {
                                objectName: "issueText"
                                width: parent.width - 12
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: BrenvollStyle.ink600
                            }
                        }
                    }
                }
            }

            // 6. The test run.
            Item {
                width: parent.width
                visible: page.model.hasTestResults
                height: visible ? testCard.implicitHeight + 16 : 0
                ReportCard {
                    id: testCard
                    objectName: "testCard"
                    width: parent.width
                    height: implicitHeight
                    dot: page.tint(page.model.testDot)
                    header: page.model.testHeader
                    note: "(tagged [Test] in your Tasks tab)"
                    Repeater {
                        model: page.model.testResults
                        Item {
                            required property var modelData
                            objectName: "resultRow"
                            width: testCard.width - 28
                            height: Math.max(glyph.implicitHeight, friendly.implicitHeight) + 4
                            Text {
                                id: glyph
                                objectName: "glyph"
                                width: 14
                                anchors.verticalCenter: parent.verticalCenter
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData.glyph
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.bold: true
                                color: page.tint(modelData.glyphColor)
                            }
                            Text {
                                id: friendly
                                objectName: "friendlyName"
                                x: 22
                                width: 200
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.friendlyName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pointSize: BrenvollStyle.pointSize(12.5)
                                font.weight: Font.Medium
                                color: BrenvollStyle.ink900
                            }
                            Text {
                                objectName: "outcomeText"
                                x: 230
                                width: parent.width - x
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.outcomeText
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: BrenvollStyle.ink600
                            }
                        }
                    }
                }
            }

            // 7.
            Item {
                width: parent.width
                height: 24.5
                EditorialDivider { width: parent.width; height: implicitHeight }
            }

            // 8. The skills, or what to do when there are none.
            EmptyTab {
                objectName: "emptyState"
                visible: page.model.skillCount === 0
                width: parent.width
                height: visible ? 240 : 0
                title: "No skills installed"
                systemImage: "puzzlepiece.extension"
                message: "Bundled skills should auto-install on first launch. Hit Reload to scan again."
            }

            Column {
                objectName: "skillList"
                visible: page.model.skillCount > 0
                width: parent.width
                spacing: 12
                Repeater {
                    model: page.model.skills
                    SkillRow {
                        required property var modelData
                        width: parent.width
                        skill: modelData
                        onTryThis: prompt => page.model.tryThis(prompt)
                        onViewDetails: page.model.viewDetails(modelData.id)
                    }
                }
            }

            // 9.
            Item { width: 1; height: 60 }
        }
    }
}
