import QtQuick
import QtQuick.Controls
import Parlune.Ui

// What the assistant keeps about the user: the facts of memory.md, the persona of SOUL.md and the
// archived versions of the facts. Both files may hold text a model wrote, so they are plain text.
ListTabPage {
    id: page
    objectName: "memoryTab"

    readonly property MemoryTabModel model: MemoryTabModel {}
    property bool showingMemoryRaw: false
    property bool showingSoulRaw: false

    maxContentWidth: 1100

    component PanelTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: BrenvollStyle.ink900
    }
    component SmallOutlineButton: HairlineButton {
        font: Qt.font({ pixelSize: 10, weight: Font.DemiBold, letterSpacing: 2 })
        horizontalPadding: 8
        verticalPadding: 4
        outlineWidth: 0.7
        outlineColor: BrenvollStyle.ink900
    }
    component Disclosure: Column {
        id: disclosure
        property string label
        property bool expanded: false
        property string body
        width: parent.width
        spacing: 0
        Item {
            objectName: "disclosureHead"
            width: disclosureHead.implicitWidth
            height: disclosureHead.implicitHeight
            Row {
                id: disclosureHead
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: disclosure.expanded ? "▾" : "▸"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: BrenvollStyle.ink600
                }
                Text {
                    objectName: "disclosureLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: disclosure.label
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: BrenvollStyle.ink600
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: disclosure.expanded = !disclosure.expanded
            }
            FocusStop {
                anchors.margins: -2
                cornerRadius: 2
                onActivated: disclosure.expanded = !disclosure.expanded
            }
        }
        TextEdit {
            objectName: "rawText"
            visible: disclosure.expanded
            width: parent.width
            topPadding: 6
            text: disclosure.body
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: 12
            color: BrenvollStyle.ink600
        }
    }
    component Card: PanelSculpted {
        default property alias cardContent: cardColumn.data
        width: parent.width
        height: cardColumn.implicitHeight + 40
        Column {
            id: cardColumn
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 14
        }
    }
    component Gap: Item {
        width: 1
    }

    Item {
        width: parent.width
        height: chip.implicitHeight + 24
        StatusChip {
            id: chip
            objectName: "memoryChip"
            width: implicitWidth
            height: implicitHeight
            text: "Memory"
            trailing: page.model.factsLabel
            variant: page.model.memoryEmpty ? StatusChip.Ghost : StatusChip.Ok
        }
    }

    TabHeader {
        width: parent.width
        height: implicitHeight
        eyebrow: "Memory"
        trailingEyebrow: "Durable"
        title: "What Parlune "
        italic: "remembers."
        size: 44
    }

    Text {
        width: Math.min(parent.width, 640)
        bottomPadding: 36
        text: "Parlune keeps notes about you so it doesn't ask the same question twice. Tell it once that Sam is your partner — every future conversation already knows. You can read and edit everything here."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize * 1.2 + 3
        color: BrenvollStyle.ink600
    }

    Item {
        width: parent.width
        height: 32.5
        EditorialDivider { width: parent.width; height: implicitHeight }
    }

    Card {
        objectName: "factsCard"

        Item {
            width: parent.width
            height: Math.max(factsTitle.implicitHeight, openMemory.implicitHeight)
            PanelTitle {
                id: factsTitle
                anchors.verticalCenter: parent.verticalCenter
                text: "What Parlune knows about you"
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SmallOutlineButton {
                    id: openMemory
                    objectName: "openMemoryButton"
                    label: "Open in editor"
                    onClicked: page.model.openMemoryInEditor()
                }
                SmallOutlineButton {
                    objectName: "clearButton"
                    label: "Clear"
                    textColor: Qt.rgba(BrenvollStyle.red.r, BrenvollStyle.red.g, BrenvollStyle.red.b, 0.85)
                    outlineColor: Qt.rgba(BrenvollStyle.red.r, BrenvollStyle.red.g, BrenvollStyle.red.b, 0.7)
                    onClicked: page.model.requestClear()
                }
            }
        }
        Column {
            objectName: "facts"
            visible: page.model.facts.length > 0
            width: parent.width
            spacing: 6
            Repeater {
                model: page.model.facts
                delegate: Row {
                    required property string modelData
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "·"
                        textFormat: Text.PlainText
                        color: BrenvollStyle.ink600
                    }
                    TextEdit {
                        objectName: "fact"
                        width: parent.width - 16
                        text: modelData
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        font.pointSize: BrenvollStyle.pointSize(13.5)
                        color: BrenvollStyle.ink900
                    }
                }
            }
        }
        Text {
            objectName: "noFacts"
            visible: page.model.facts.length === 0
            width: parent.width
            text: "Nothing memorized yet. Tell Parlune about yourself — \"I'm Velmar, my team is Tovrine\" — and the facts will land here so the next conversation already knows."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: BrenvollStyle.pointSize(13.5)
            color: BrenvollStyle.ink600
        }
        Disclosure {
            objectName: "memoryRaw"
            label: "View raw file (memory.md)"
            expanded: page.showingMemoryRaw
            onExpandedChanged: page.showingMemoryRaw = expanded
            body: page.model.memoryText.length > 0 ? page.model.memoryText : "(empty file)"
        }
    }
    Gap { height: 24 }

    Card {
        objectName: "soulCard"

        Item {
            width: parent.width
            height: Math.max(soulTitle.implicitHeight, openSoul.implicitHeight)
            PanelTitle {
                id: soulTitle
                anchors.verticalCenter: parent.verticalCenter
                text: "How Parlune talks"
            }
            SmallOutlineButton {
                id: openSoul
                objectName: "openSoulButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                label: "Open in editor"
                onClicked: page.model.openSoulInEditor()
            }
        }
        Text {
            width: parent.width
            text: "Parlune's personality — when it asks vs acts, how terse it is, what it prioritizes. Edit anytime; changes apply on the next conversation."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: BrenvollStyle.pointSize(13.5)
            color: BrenvollStyle.ink600
        }
        Disclosure {
            objectName: "soulRaw"
            label: "View personality (SOUL.md)"
            expanded: page.showingSoulRaw
            onExpandedChanged: page.showingSoulRaw = expanded
            body: page.model.soulText
        }
    }
    Gap { height: 24 }

    Card {
        objectName: "archiveCard"
        visible: page.model.archiveCount > 0

        Item {
            width: parent.width
            height: archiveTitle.implicitHeight
            PanelTitle {
                id: archiveTitle
                text: "Previous versions"
            }
            Text {
                objectName: "archiveCount"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: page.model.archiveCount + " saved"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: BrenvollStyle.ink600
            }
        }
        Text {
            width: parent.width
            text: "Every change to memory is saved before being overwritten. Open any to recover what was there."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: BrenvollStyle.ink600
        }
        Repeater {
            model: page.model.archive
            delegate: Item {
                required property var modelData
                objectName: "archiveRow"
                width: parent.width
                height: archiveLabel.implicitHeight + 8
                Text {
                    id: archiveLabel
                    objectName: "archiveLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pointSize: BrenvollStyle.pointSize(12.5)
                    color: BrenvollStyle.ink900
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Open"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 2
                    color: BrenvollStyle.ink600
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.model.showArchived(modelData.path)
                    }
                    FocusStop {
                        anchors.margins: -3
                        cornerRadius: 2
                        onActivated: page.model.showArchived(modelData.path)
                    }
                }
            }
        }
    }
    Gap { height: page.model.archiveCount > 0 ? 24 : 0 }

    Connections {
        target: page.model
        function onConfirmingClearChanged() {
            if (page.model.confirmingClear)
                clearConfirm.open()
            else
                clearConfirm.close()
        }
    }
    Dialog {
        id: clearConfirm
        FocusReturn { target: clearConfirm }
        objectName: "clearConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, page.width - 40)
        modal: true
        padding: 20
        closePolicy: Popup.CloseOnEscape
        // Cancel has the keys: Space or Return on them clears nothing.
        onOpened: cancelClearButton.takeKeys()
        onRejected: page.model.cancelClear()
        onClosed: page.model.cancelClear()

        background: Rectangle {
            color: BrenvollStyle.paper
            border.width: 1
            border.color: BrenvollStyle.hairline
        }
        header: Text {
            topPadding: 20
            leftPadding: 20
            rightPadding: 20
            text: "Clear what Parlune remembers?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: BrenvollStyle.ink900
        }
        contentItem: Text {
            text: "Parlune forgets every fact you told it. The current memory is archived first — you can restore from the Archive list below."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: BrenvollStyle.ink600
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            rightPadding: 20
            bottomPadding: 20
            spacing: 10
            HairlineButton {
                objectName: "confirmClearButton"
                label: "Clear memory"
                textColor: BrenvollStyle.red
                outlineColor: Qt.rgba(BrenvollStyle.red.r, BrenvollStyle.red.g, BrenvollStyle.red.b, 0.7)
                onClicked: page.model.confirmClear()
            }
            HairlineButton {
                id: cancelClearButton
                objectName: "cancelClearButton"
                label: "Cancel"
                onClicked: clearConfirm.reject()
            }
        }
    }
}
