import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The whole dashboard in the open notch: the sign-in form while nobody is signed in, otherwise a
// sidebar of tabs beside the selected tab's page. Each page is a file of this folder, loaded by
// name; a page that is missing or fails to load shows the empty state instead.
Item {
    id: root

    property QtObject nav
    property QtObject auth
    property string selection: "home"
    // Whether the page is wanted: a closed dashboard holds no page (its models, lists and pictures
    // go with it) and builds the selected one again when it opens.
    property bool active: true

    readonly property alias shell: shellModel

    DashboardShellModel {
        id: shellModel
    }

    // A page is built afresh whenever the tab changes or the tabs appear.
    function loadPage() {
        if (!shellModel.signedIn || !root.active) {
            page.source = ""
            return
        }
        page.setSource(Qt.resolvedUrl(shellModel.pageFile))
    }

    onActiveChanged: loadPage()

    Connections {
        target: shellModel
        function onSelectionChanged() { root.loadPage() }
        function onSignedInChanged() { root.loadPage() }
        function onReportChanged() {
            if (shellModel.reportShown)
                report.open()
            else
                report.close()
        }
    }

    Component.onCompleted: {
        shellModel.selection = root.selection
        loadPage()
    }

    // Escape steps back inside the page first (a conversation back to the list); true when the
    // page took it, and the dashboard stays.
    function stepBack() {
        const shown = page.item
        return !!(shown && signedIn.visible && typeof shown.stepBack === "function" && shown.stepBack())
    }

    // The keyboard alone moves between the tabs, as in a browser: Ctrl+Tab and Ctrl+Page Down to
    // the next, Ctrl+Shift+Tab and Ctrl+Page Up to the one before, round the ends.
    function stepTab(by) {
        const tabs = shellModel.sidebarTabs
        if (!shellModel.signedIn || tabs.length === 0)
            return
        let at = 0
        for (let i = 0; i < tabs.length; ++i) {
            if (tabs[i].tab === shellModel.selection)
                at = i
        }
        shellModel.selection = tabs[(at + by + tabs.length) % tabs.length].tab
    }
    Shortcut {
        sequences: ["Ctrl+Tab", "Ctrl+PgDown"]
        enabled: root.visible
        onActivated: root.stepTab(1)
    }
    Shortcut {
        // Shift+Tab arrives as Backtab, which Qt matches to Ctrl+Shift+Tab.
        sequences: ["Ctrl+Shift+Tab", "Ctrl+PgUp"]
        enabled: root.visible
        onActivated: root.stepTab(-1)
    }

    // Tab and Shift+Tab go from control to control in reading order, the sidebar's first; Space
    // presses the one that has the keys, and so do Return and Enter, which a button leaves to us.
    // A field keeps both: it takes Space itself and is no button.
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        const holder = root.Window.activeFocusItem
        if (holder instanceof AbstractButton && holder.enabled) {
            holder.clicked()
            event.accepted = true
        }
    }

    // Signed out: the sign-in form, centred, at most 460 wide, scrolling when taller than the page.
    Rectangle {
        id: signedOut
        objectName: "signedOut"
        anchors.fill: parent
        // Also while a browser sign-in waits for the user's word on its account.
        visible: !shellModel.signedIn || shellModel.signInForm.confirmStage
        color: BrenvollStyle.paper

        Flickable {
            id: signedOutScroll
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, form.implicitHeight + 80)
            boundsBehavior: Flickable.StopAtBounds

            SignInForm {
                id: form
                objectName: "signInForm"
                model: shellModel.signInForm
                width: Math.min(460, signedOutScroll.width - 48)
                x: Math.round((signedOutScroll.width - width) / 2)
                y: Math.max(40, Math.round((signedOutScroll.contentHeight - implicitHeight) / 2))
            }
        }
    }

    // Signed in: sidebar and page.
    Item {
        id: signedIn
        objectName: "signedIn"
        anchors.fill: parent
        visible: !signedOut.visible

        Rectangle {
            id: sidebar
            objectName: "sidebar"
            width: 200
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            color: BrenvollStyle.paper

            ListView {
                id: sidebarList
                anchors.fill: parent
                anchors.topMargin: 22
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                interactive: false
                spacing: 2
                model: shellModel.sidebarTabs

                delegate: AbstractButton {
                    id: row
                    required property var modelData
                    readonly property bool current: shellModel.selection === modelData.tab
                    objectName: "sidebar_" + modelData.tab
                    width: ListView.view.width
                    topPadding: 6
                    bottomPadding: 6
                    leftPadding: 10
                    rightPadding: 10
                    onClicked: shellModel.selection = modelData.tab

                    background: Rectangle {
                        objectName: "rowBackground"
                        radius: 6
                        color: row.current ? BrenvollStyle.bone : row.hovered ? Qt.rgba(BrenvollStyle.bone.r, BrenvollStyle.bone.g, BrenvollStyle.bone.b, 0.5) : "transparent"
                        DashboardFocusRing { shown: row.visualFocus }
                    }
                    contentItem: Row {
                        spacing: 10
                        Item {
                            width: 18
                            height: rowTitle.implicitHeight
                            SymbolIcon {
                                anchors.centerIn: parent
                                name: row.modelData.symbol
                                size: 14
                                color: row.current ? BrenvollStyle.ink900 : BrenvollStyle.ink600
                            }
                        }
                        Text {
                            id: rowTitle
                            objectName: "title"
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            font: BrenvollStyle.face("DepartureMono-Regular", 11, 1.4, true)
                            color: row.current ? BrenvollStyle.ink900 : BrenvollStyle.ink600
                        }
                    }
                }
            }

            Rectangle {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 0.5
                color: BrenvollStyle.hairline
            }
        }

        Loader {
            id: page
            objectName: "page"
            anchors.left: sidebar.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            onStatusChanged: {
                if (status === Loader.Error)
                    setSource(Qt.resolvedUrl("EmptyTab.qml"), {
                        title: shellModel.selectionTitle,
                        systemImage: shellModel.selectionSymbol,
                        message: "This page is not part of this build yet."
                    })
            }
        }
    }

    // "View full report": the task's stored result over the clipboard page.
    Popup {
        id: report
        FocusReturn { target: report }
        objectName: "taskReport"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(560, root.width - 80)
        height: Math.min(implicitHeight, root.height - 60)
        modal: true
        // Takes the keys while it shows, so that Tab does not wander the page behind it.
        focus: true
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: shellModel.closeReport()

        background: PanelSculpted {
            cornerRadius: 12
            variant: PanelSculpted.Paper
        }

        contentItem: Flickable {
            implicitHeight: reportColumn.implicitHeight
            contentHeight: reportColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: reportColumn
                width: report.availableWidth
                spacing: 10
                Text {
                    text: "TASK REPORT"
                    textFormat: Text.PlainText
                    font: BrenvollStyle.face("DepartureMono-Regular", 10, 1.6)
                    color: BrenvollStyle.ink600
                }
                Text {
                    objectName: "reportTitle"
                    width: parent.width
                    text: shellModel.reportTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: BrenvollStyle.ink900
                }
                Text {
                    objectName: "reportPrompt"
                    width: parent.width
                    text: shellModel.reportPrompt
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: BrenvollStyle.ink600
                }
                TextEdit {
                    objectName: "reportText"
                    width: parent.width
                    text: shellModel.reportText
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: 13
                    color: BrenvollStyle.ink900
                }
            }
        }
    }
}
