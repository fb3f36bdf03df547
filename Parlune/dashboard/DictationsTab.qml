import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The dictations tab: past dictations, newest first, searchable, copied back, deleted one by one
// or all at once, and the personal vocabulary in a sheet. Transcripts are drawn as plain text.
ListTabPage {
    id: page
    objectName: "dictationsTab"

    readonly property DictationsTabModel model: DictationsTabModel {}
    readonly property bool hasEntries: model.totalCount > 0

    maxContentWidth: 1100
    verticalPadding: 28
    spacing: 24
    endSpace: 12

    Item {
        objectName: "header"
        width: parent.width
        height: Math.max(titleColumn.implicitHeight, buttons.implicitHeight)

        Column {
            id: titleColumn
            spacing: 6
            EditorialEyebrow {
                text: "Dictations"
                muted: true
            }
            DisplayTitle {
                width: implicitWidth
                height: implicitHeight
                leading: "Every transcript, "
                italic: "saved."
                size: 36
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.bottom: titleColumn.bottom
            spacing: 10

            HairlineButton {
                objectName: "vocabularyButton"
                label: "Vocabulary (" + page.model.vocabularyCount + ")"
                onClicked: vocabularySheet.open()
            }
            HairlineButton {
                objectName: "clearAllButton"
                visible: page.hasEntries
                label: "Clear all"
                textColor: BrenvollStyle.red
                outlineColor: Qt.rgba(BrenvollStyle.red.r, BrenvollStyle.red.g, BrenvollStyle.red.b, 0.4)
                outlineWidth: 1
                onClicked: page.model.clearAll()
            }
        }
    }

    PanelSculpted {
        objectName: "emptyState"
        visible: !page.hasEntries
        width: parent.width
        height: emptyColumn.implicitHeight + 40

        Column {
            id: emptyColumn
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 8
            Text {
                text: "Nothing dictated yet"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: BrenvollStyle.ink900
            }
            Text {
                width: parent.width
                text: "Hold your activation key and speak. Every transcript will appear here so you can copy it back if it landed in the wrong place. Auto-prunes after 30 days."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: BrenvollStyle.ink600
            }
        }
    }

    PanelSculpted {
        visible: page.hasEntries
        width: parent.width
        height: search.implicitHeight

        ListSearchField {
            id: search
            objectName: "searchField"
            anchors.fill: parent
            horizontalPadding: 10
            verticalPadding: 10
            symbolColor: BrenvollStyle.ink600
            placeholderText: "Search dictations…"
            cornerRadius: 12
            ringInside: true
            onTextChanged: page.model.search = text
        }
    }

    Column {
        objectName: "rows"
        visible: page.hasEntries
        width: parent.width
        spacing: 12

        Repeater {
            model: page.model

            delegate: PanelSculpted {
                id: row
                required property string entryId
                required property string text
                required property string dateText
                required property string pastedInto
                required property string durationText
                required property bool copied
                objectName: "dictationRow"
                width: parent.width
                height: rowColumn.implicitHeight + 28

                Column {
                    id: rowColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 6

                    Item {
                        width: parent.width
                        height: Math.max(metaRow.implicitHeight, actions.implicitHeight)

                        Row {
                            id: metaRow
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.dateText
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: BrenvollStyle.ink600
                            }
                            Item {
                                objectName: "appBadge"
                                visible: row.pastedInto.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: appName.implicitWidth + 12
                                height: appName.implicitHeight + 4
                                Text {
                                    id: appName
                                    anchors.centerIn: parent
                                    text: row.pastedInto
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: BrenvollStyle.ink400
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    color: "transparent"
                                    border.width: 1
                                    border.color: BrenvollStyle.hairline
                                }
                            }
                            Text {
                                objectName: "duration"
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.durationText
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: BrenvollStyle.ink400
                            }
                        }
                        Row {
                            id: actions
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            HairlineButton {
                                objectName: "copyButton"
                                label: row.copied ? "Copied!" : "Copy"
                                font: Qt.font({ pixelSize: 11, weight: Font.Medium })
                                horizontalPadding: 8
                                verticalPadding: 3
                                onClicked: page.model.copy(row.entryId)
                            }
                            Item {
                                objectName: "deleteButton"
                                width: 22
                                height: 22
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    name: "xmark"
                                    size: 10
                                    color: BrenvollStyle.ink400
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    color: "transparent"
                                    border.width: 1
                                    border.color: BrenvollStyle.hairline
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: page.model.remove(row.entryId)
                                }
                                FocusStop {
                                    cornerRadius: 0
                                    onActivated: page.model.remove(row.entryId)
                                }
                            }
                        }
                    }
                    TextEdit {
                        objectName: "entryText"
                        width: parent.width
                        text: row.text
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 13
                        color: BrenvollStyle.ink900
                        selectionColor: BrenvollStyle.accent
                    }
                }
            }
        }
    }

    // The personal vocabulary: the terms the speech model gets as a hint.
    Popup {
        id: vocabularySheet
        FocusReturn { target: vocabularySheet }
        objectName: "vocabularySheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 480
        height: 500
        modal: true
        focus: true
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: BrenvollStyle.paper; border.width: 1; border.color: BrenvollStyle.hairline }

        contentItem: FocusScope {
            Keys.onReturnPressed: vocabularySheet.close()
            Keys.onEnterPressed: vocabularySheet.close()

            Item {
                id: sheetHeader
                width: parent.width
                height: Math.max(sheetTitle.implicitHeight, doneButton.implicitHeight)
                DisplayTitle {
                    id: sheetTitle
                    width: implicitWidth
                    height: implicitHeight
                    anchors.verticalCenter: parent.verticalCenter
                    leading: "Personal "
                    italic: "vocabulary."
                    size: 26
                }
                DashboardButton {
                    id: doneButton
                    objectName: "doneButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Done"
                    highlighted: true
                    onClicked: vocabularySheet.close()
                }
            }
            Text {
                id: sheetIntro
                anchors.top: sheetHeader.bottom
                anchors.topMargin: 14
                width: parent.width
                text: "Names, brands, and unusual terms Parlune has noticed in your dictations. We feed these to the speech model as a hint so they're spelled correctly next time."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: BrenvollStyle.ink600
            }
            Flickable {
                id: termsScroll
                anchors.top: sheetIntro.bottom
                anchors.topMargin: 14
                anchors.bottom: resetButton.top
                anchors.bottomMargin: 14
                width: parent.width
                contentHeight: terms.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                Column {
                    id: terms
                    width: termsScroll.width
                    PanelSculpted {
                        objectName: "vocabularyEmpty"
                        visible: page.model.vocabularyCount === 0
                        width: parent.width
                        height: visible ? emptyTerms.implicitHeight + 28 : 0
                        Text {
                            id: emptyTerms
                            x: 14
                            y: 14
                            width: parent.width - 28
                            text: "Nothing learned yet. Use a few unusual names or terms in dictations and they'll show up here."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: BrenvollStyle.ink600
                        }
                    }
                    Repeater {
                        model: page.model.vocabularyTerms
                        delegate: PanelSculpted {
                            required property var modelData
                            objectName: "vocabularyRow"
                            width: terms.width
                            height: canonical.implicitHeight + 20
                            Text {
                                id: canonical
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.canonical
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: BrenvollStyle.ink900
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.count + "×"
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: BrenvollStyle.ink400
                            }
                        }
                    }
                }
            }
            DashboardButton {
                id: resetButton
                objectName: "resetVocabularyButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: "Reset vocabulary"
                palette.buttonText: BrenvollStyle.red
                onClicked: page.model.resetVocabulary()
            }
        }
    }
}
