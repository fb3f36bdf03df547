import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Parlune.Ui

// The form of one open profile card: name, résumé, job description, company info and prep
// notes, each text fillable from a PDF; Save shows only while something changed. Delete only
// asks the owner, which confirms.
Column {
    id: root

    property string profileId
    // Null: the shared store.
    property QtObject store: null
    property alias editor: form
    signal deleteRequested()
    signal saved()

    spacing: 14

    ProfileEditorModel {
        id: form
        store: root.store
        profileId: root.profileId
        onSaved: root.saved()
    }

    FileDialog {
        id: pdfDialog
        property string field
        // The button that opened it: it has the keys again once the dialog is gone.
        property Item opener: null
        title: "Import PDF"
        nameFilters: ["PDF documents (*.pdf)"]
        fileMode: FileDialog.OpenFile
        onAccepted: form.importPdf(field, selectedFile)
        onVisibleChanged: {
            if (visible || !opener)
                return
            const button = opener
            opener = null
            if (button.visible && button.Window.window)
                button.forceActiveFocus()
        }
    }

    // A bordered button; `prominent` fills it with the ink colour.
    component FormButton: AbstractButton {
        id: button
        property bool prominent: false
        property color tint: BrenvollStyle.ink900

        font.pixelSize: 12
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        opacity: pressed ? 0.7 : 1
        background: Rectangle {
            radius: 5
            color: button.prominent ? BrenvollStyle.ink900 : "transparent"
            border.width: 1
            border.color: button.prominent ? BrenvollStyle.ink900 : BrenvollStyle.hairline
            DashboardFocusRing { shown: button.visualFocus; cornerRadius: 5 }
        }
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.prominent ? BrenvollStyle.paper : button.tint
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.Medium
        font.letterSpacing: 1.4
        color: BrenvollStyle.ink600
    }

    // Name.
    Column {
        width: parent.width
        spacing: 6
        Caption { text: "NAME" }
        PanelSculpted {
            width: parent.width
            height: nameField.implicitHeight
            cornerRadius: 12
            TextField {
                id: nameField
                objectName: "nameField"
                width: parent.width
                padding: 10
                placeholderText: "Acme Corp — Senior PM"
                placeholderTextColor: BrenvollStyle.ink400
                text: form.name
                onTextEdited: form.name = text
                font.pixelSize: 14
                font.weight: Font.Medium
                color: BrenvollStyle.ink900
                background: null
            }
        }
    }

    Repeater {
        model: [
            { label: "Résumé", field: "resume", placeholder: "Paste your résumé or import a PDF…" },
            { label: "Job description", field: "jobDescription", placeholder: "Paste the JD or import a PDF…" },
            { label: "Company info", field: "companyInfo", placeholder: "Mission, values, recent news, products…" },
            { label: "Prep notes", field: "notes", placeholder: "Interviewer names, agenda, things to mention…" }
        ]

        delegate: Column {
            id: area
            required property var modelData
            readonly property string value: form[modelData.field]

            objectName: "area-" + modelData.field
            width: root.width
            spacing: 6

            function moveKeys(from, forward) {
                const next = from.nextItemInFocusChain(forward)
                if (next && next !== from)
                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            }

            Item {
                width: parent.width
                height: Math.max(areaCaption.implicitHeight, importButton.implicitHeight)
                Caption {
                    id: areaCaption
                    text: area.modelData.label.toUpperCase()
                    anchors.verticalCenter: parent.verticalCenter
                }
                AbstractButton {
                    id: importButton
                    objectName: "importPdf-" + area.modelData.field
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: importRow.implicitWidth
                    implicitHeight: importRow.implicitHeight
                    onClicked: {
                        pdfDialog.field = area.modelData.field
                        pdfDialog.opener = importButton
                        pdfDialog.open()
                    }
                    background: Item { DashboardFocusRing { shown: importButton.visualFocus; cornerRadius: 2 } }
                    contentItem: Row {
                        id: importRow
                        spacing: 4
                        SymbolIcon {
                            name: "doc.fill"
                            size: 10
                            color: BrenvollStyle.ink600
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: "Import PDF"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: BrenvollStyle.ink600
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: Math.min(200, Math.max(80, areaEdit.implicitHeight + 12))
                color: BrenvollStyle.paper
                border.width: 1
                border.color: BrenvollStyle.hairline

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 6
                    TextArea {
                        id: areaEdit
                        objectName: "text-" + area.modelData.field
                        text: area.value
                        onTextChanged: if (text !== area.value) form[area.modelData.field] = text
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 12
                        color: BrenvollStyle.ink900
                        padding: 0
                        background: null
                        // Tab and Shift+Tab go on to the next control, as in the name field,
                        // instead of typing a tab into the text.
                        Keys.onTabPressed: event => area.moveKeys(areaEdit, true)
                        Keys.onBacktabPressed: event => area.moveKeys(areaEdit, false)
                    }
                }
                // Drawn over the editor while it is empty; clicks pass through to the editor.
                Text {
                    objectName: "placeholder-" + area.modelData.field
                    visible: area.value.length === 0
                    x: 13
                    y: 12
                    width: parent.width - 26
                    text: area.modelData.placeholder
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: BrenvollStyle.ink400
                }
            }
        }
    }

    // Active mark or "Make active", then Save (only when dirty) and Delete.
    Item {
        width: parent.width
        height: Math.max(activeMark.implicitHeight, makeActive.implicitHeight, deleteButton.implicitHeight)

        Row {
            id: activeMark
            objectName: "activeMark"
            visible: form.isActive
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            SymbolIcon {
                name: "checkmark.seal.fill"
                size: 11
                color: BrenvollStyle.liveGreen
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "This is your active profile"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: BrenvollStyle.liveGreen
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        FormButton {
            id: makeActive
            objectName: "makeActiveButton"
            visible: !form.isActive
            text: "Make active"
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
            onClicked: form.makeActive()
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            FormButton {
                objectName: "saveButton"
                visible: form.dirty
                text: "Save"
                prominent: true
                font.weight: Font.Medium
                onClicked: form.save()
            }
            FormButton {
                id: deleteButton
                objectName: "deleteButton"
                text: "Delete"
                tint: BrenvollStyle.red
                onClicked: root.deleteRequested()
            }
        }
    }
}
