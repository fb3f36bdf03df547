import QtQuick
import Parlune.Ui

// The clipboard tab: every text Parlune pasted or copied, newest first. A click copies a row back
// to the clipboard; the trash of the row under the pointer deletes it. Entries are outside text
// (dictations, model answers), so they are drawn as plain text.
ListTabPage {
    id: page
    objectName: "clipboardTab"

    readonly property ClipboardTabModel model: ClipboardTabModel {}
    readonly property bool hasEntries: model.totalCount > 0
    readonly property color green: BrenvollStyle.dark ? "#30d158" : "#34c759"

    maxContentWidth: 1100

    Item {
        objectName: "headerRow"
        width: parent.width
        height: chip.implicitHeight + 24

        StatusChip {
            id: chip
            objectName: "countChip"
            width: implicitWidth
            height: implicitHeight
            text: "Clipboard log"
            trailing: page.model.totalCount + (page.model.totalCount === 1 ? " entry" : " entries")
            variant: page.hasEntries ? StatusChip.Ok : StatusChip.Ghost
        }
        Text {
            objectName: "clearAllButton"
            visible: page.hasEntries
            anchors.right: parent.right
            anchors.verticalCenter: chip.verticalCenter
            text: "CLEAR ALL"
            textFormat: Text.PlainText
            font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.4)
            color: BrenvollStyle.ink600
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                cursorShape: Qt.PointingHandCursor
                onClicked: page.model.clearAll()
            }
            FocusStop {
                anchors.margins: -1
                cornerRadius: 2
                onActivated: page.model.clearAll()
            }
        }
    }

    TabHeader {
        width: parent.width
        height: implicitHeight
        eyebrow: "History"
        trailingEyebrow: "Last " + page.model.capacity
        title: "Everything Parlune "
        italic: "pasted."
        size: 44
    }

    Text {
        width: Math.min(parent.width, 640)
        bottomPadding: 24
        text: "Every text Parlune pasted — dictation, AI answers, trigger output. Click any row to copy it back to your clipboard."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize * 1.2 + 3
        color: BrenvollStyle.ink600
    }

    Item {
        visible: page.hasEntries
        width: parent.width
        height: visible ? search.height + 16 : 0

        ListSearchField {
            id: search
            objectName: "searchField"
            width: Math.min(parent.width, 360)
            placeholderText: "Search clipboard…"
            onTextChanged: page.model.search = text
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 0.6
                border.color: BrenvollStyle.hairline
            }
        }
    }

    Item {
        width: parent.width
        height: 24.5
        EditorialDivider { width: parent.width; height: implicitHeight }
    }

    // Nothing recorded yet.
    Column {
        objectName: "emptyState"
        visible: !page.hasEntries
        width: parent.width
        topPadding: 60
        bottomPadding: 60
        spacing: 12

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "doc.on.clipboard"
            size: 34
            color: BrenvollStyle.ink400
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nothing pasted yet."
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.Medium
            color: BrenvollStyle.ink900
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 360)
            text: "As soon as Parlune dictates, answers, or pastes text for you, it'll show up here."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: BrenvollStyle.ink600
        }
    }

    Text {
        objectName: "noMatches"
        visible: page.hasEntries && page.model.count === 0
        topPadding: 24
        bottomPadding: 24
        text: "No matches."
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: BrenvollStyle.ink600
    }

    Column {
        objectName: "rows"
        visible: page.model.count > 0
        width: parent.width
        spacing: 10

        Repeater {
            model: page.model

            delegate: Item {
                id: row
                required property string entryId
                required property string text
                required property string source
                required property string age
                required property bool justCopied
                readonly property bool hovered: rowArea.containsMouse
                // The row or its trash has the keys: the trash shows, as under the pointer.
                readonly property bool keysWithin: rowKeys.activeFocus || trashKeys.activeFocus
                objectName: "clipboardRow"
                width: parent.width
                height: Math.max(textView.implicitHeight, meta.implicitHeight, 16) + 28

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: row.hovered ? BrenvollStyle.bone : BrenvollStyle.paper
                    border.width: 0.6
                    border.color: BrenvollStyle.hairline
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.model.copy(row.entryId)
                }
                FocusStop {
                    id: rowKeys
                    cornerRadius: 10
                    onActivated: page.model.copy(row.entryId)
                }

                Column {
                    id: meta
                    x: 14
                    y: 14
                    width: 88
                    spacing: 4
                    Text {
                        objectName: "source"
                        width: parent.width
                        elide: Text.ElideRight
                        text: row.source
                        textFormat: Text.PlainText
                        font: BrenvollStyle.face("DepartureMono-Regular", 10, 1.4, true)
                        color: BrenvollStyle.ink600
                    }
                    Text {
                        objectName: "age"
                        width: parent.width
                        elide: Text.ElideRight
                        text: row.age
                        textFormat: Text.PlainText
                        font: BrenvollStyle.face("DepartureMono-Regular", 9.5, 1.2)
                        color: BrenvollStyle.ink400
                    }
                }
                Text {
                    id: textView
                    objectName: "entryText"
                    x: meta.x + meta.width + 14
                    y: 14
                    width: row.width - x - 14 - 70 - 14
                    text: row.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: BrenvollStyle.ink900
                }
                Item {
                    x: row.width - 14 - 70
                    y: 14
                    width: 70
                    height: 16

                    Row {
                        objectName: "copiedFlash"
                        visible: row.justCopied
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.circle.fill"
                            size: 12
                            color: page.green
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "COPIED"
                            textFormat: Text.PlainText
                            font: BrenvollStyle.face("DepartureMono-Regular", 10, 1.4)
                            color: page.green
                        }
                    }
                    Row {
                        visible: !row.justCopied
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "doc.on.doc"
                            size: 12
                            color: row.hovered || trashArea.containsMouse || row.keysWithin ? BrenvollStyle.ink900 : BrenvollStyle.ink400
                        }
                        SymbolIcon {
                            objectName: "trashButton"
                            visible: row.hovered || trashArea.containsMouse || row.keysWithin
                            anchors.verticalCenter: parent.verticalCenter
                            name: "trash"
                            size: 12
                            color: BrenvollStyle.ink400
                            MouseArea {
                                id: trashArea
                                anchors.fill: parent
                                anchors.margins: -4
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.model.remove(row.entryId)
                            }
                            FocusStop {
                                id: trashKeys
                                anchors.margins: -2
                                cornerRadius: 2
                                onActivated: page.model.remove(row.entryId)
                            }
                        }
                    }
                }
            }
        }
    }
}
