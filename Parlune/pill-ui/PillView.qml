import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlune.Ui

// The pill's panel, back to front: the slab, the drag-and-resize surface, the content column
// (home, error bubble or conversation, then the input card) with the help button, the grip mark.
// Every decision comes from `state`; this file only lays out and animates.
Item {
    id: root
    required property var model
    required property var controller

    readonly property real outerPadding: 36
    // The slab's material is dark in both appearances, so what is written on it is light in both.
    readonly property color onSlab: BrenvollStyle.dark ? BrenvollStyle.ink900 : BrenvollStyle.paper
    // Secondary marks and text on the slab: still ≥ 4.5 : 1 against it.
    readonly property color onSlabSecondary: Qt.rgba(onSlab.r, onSlab.g, onSlab.b, 0.72)
    // Text on a patch of `onSlab`.
    readonly property color slabInk: BrenvollStyle.dark ? BrenvollStyle.paper : BrenvollStyle.ink900
    readonly property alias viewState: pillState
    // What the chat's edges fade into: the slab as it is drawn behind them.
    readonly property color slabColor: BrenvollStyle.hudMaterial
    readonly property real chatFadeHeight: Math.round(chatList.height * 0.06)
    // The chat's fade strips where the slab lies under them. The bare names make the strips
    // follow anything that moves or resizes the chat.
    readonly property var chatFadeBands: {
        chatList.x; chatList.y; chatList.width; chatList.height; chatList.visible
        branchArea.y; branchArea.height; pillBackground.x; pillBackground.y; pillBackground.width; pillBackground.height
        if (!chatList.visible || chatList.height <= 0)
            return []
        const origin = chatList.mapToItem(pillBackground, 0, 0)
        return [{x: origin.x, y: origin.y, width: chatList.width, height: chatFadeHeight, outerTop: true},
                {x: origin.x, y: origin.y + chatList.height - chatFadeHeight, width: chatList.width, height: chatFadeHeight, outerTop: false}]
    }

    // One beat for the pill's steady motion: the caret's blink and the status dot's breath redraw
    // in the same frames, and only while the window has the focus. Typing shows the caret
    // steadily and starts the beat again. As the desktop's toolkits do (GTK's defaults: a blink of
    // 1.2 s, for 10 s), the caret blinks for ten seconds after the last edit or focus and then
    // stays on: a pill left waiting draws nothing.
    property int quietBeats: 0
    readonly property int blinkingBeats: Math.round(10000 / beat.interval)
    function wake() {
        quietBeats = 0
        input.caretOn = true
        if (beat.running)
            beat.restart()
    }
    Timer {
        id: beat
        objectName: "pillBeat"
        interval: 600
        repeat: true
        running: root.Window.active && ((input.editor.activeFocus && root.quietBeats < root.blinkingBeats) || statusChip.pulsing)
        onRunningChanged: input.caretOn = true
        onTriggered: {
            root.quietBeats += 1
            input.caretOn = root.quietBeats >= root.blinkingBeats || !input.caretOn || !input.editor.activeFocus
            statusChip.step()
        }
    }
    Connections {
        target: input.editor
        function onCursorPositionChanged() { root.wake() }
        function onActiveFocusChanged() { root.wake() }
    }
    Connections {
        target: root.Window.window
        function onActiveChanged() { root.wake() }
    }

    PillViewState {
        id: pillState
        objectName: "viewState"
        model: root.model
        fieldFocused: input.editor.activeFocus
        windowActive: root.Window.active
        shown: root.Window.window !== null && root.Window.window.visible
    }

    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (!root.Window.window.visible)
                return
            pillState.viewAppeared()
            // Shown again, or for the first time after a launch: the chat opens at its end.
            if (chatList.visible)
                chatList.follower.appeared()
        }
    }

    Connections {
        target: root.model
        function onRequestFocus() { input.focusInput() }
        // A draft kept from before is selected as the pill opens, before the field takes the keys
        // (those typed ahead of it included): the next question replaces it instead of joining it.
        function onShowCounterChanged() { input.selectText() }
    }

    // The home's chip clicks and past-chat rows.
    PillHomeState {
        id: home
        objectName: "homeState"
        model: root.model
        onRenamingChanged: if (renamingId === "") input.focusInput()
    }

    // The picker took the keys; whether it answered or not, they come back to the field.
    Connections {
        target: EmojiPickerHost
        function onClosed() { input.focusInput() }
    }

    EmojiPicker {}

    // The keys the field leaves alone reach the same rules here.
    Keys.onPressed: function(event) { event.accepted = root.handleKey(event) }
    focus: true

    function handleKey(event) {
        if (event.key === Qt.Key_Escape) {
            if (input.editor.inputMethodComposing)
                return false
            if (pillState.showChatHelp) {
                pillState.closeChatHelp("Escape")
                return true
            }
            root.model.dismissRequest()
            return true
        }
        const back = event.key === Qt.Key_Up || event.key === Qt.Key_Left
        const forward = event.key === Qt.Key_Down || event.key === Qt.Key_Right
        if ((back || forward) && pillState.arrowSelects()) {
            if (back)
                pillState.selectPreviousSuggestion()
            else
                pillState.selectNextSuggestion()
            return true
        }
        return false
    }

    // Without a compositor the window's transparent band would show black: the slab then fills
    // the whole window, opaque and square.
    PillBackground {
        id: pillBackground
        objectName: "pillBackground"
        fadeBands: root.chatFadeBands
        anchors.fill: parent
        anchors.margins: Compositing.active ? root.outerPadding - 18 : 0
        interviewActive: pillState.interviewRunning
        stealthOn: pillState.stealthOn
        opaque: !Compositing.active
        ink: root.onSlab
        cornerRadius: Compositing.active ? 22 : 0
    }

    PillInteractionSurface {
        objectName: "interactionSurface"
        anchors.fill: parent
        resizeCornerSize: 36
    }

    ColumnLayout {
        id: column
        objectName: "contentColumn"
        anchors.fill: parent
        anchors.margins: root.outerPadding
        spacing: 9

        // The branch: home, error bubble or conversation, taking the spare height.
        Item {
            id: branchArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Home: the chips and the past chats.
            Column {
                objectName: "homeBranch"
                visible: pillState.branch === PillViewState.Home
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 9

                SuggestionChips {
                    objectName: "chipsRow"
                    visible: root.model.suggestions.length > 0
                    width: parent.width
                    suggestions: root.model.suggestions
                    revealedCount: root.model.revealedCount
                    selectedIndex: root.model.selectedSuggestionIndex
                    ink: root.onSlab
                    onChosen: function(index) { home.chooseSuggestion(index) }
                }

                PastChatsList {
                    objectName: "pastChats"
                    visible: root.model.conversations.count > 0
                    width: parent.width
                    conversations: root.model.conversations
                    home: home
                    staggerIndex: root.model.suggestions.length
                    revealedCount: root.model.revealedCount
                    ink: root.onSlab
                }
            }

            // The conversation: status header over the chat or the interview transcript.
            ColumnLayout {
                objectName: "conversationBranch"
                visible: pillState.branch === PillViewState.Conversation
                anchors.fill: parent
                spacing: 6

                // The help button covers the row's right end: the segments stay left of it, and
                // go to a line of their own when the row is too narrow for chip and segments.
                // Placed by hand, not by a layout whose column count follows its own width: that
                // re-enters the layout engine while it arranges and crashes it.
                Item {
                    id: statusHeader
                    objectName: "statusHeader"
                    readonly property real helpClearance: 22 + 6
                    readonly property real gap: 8
                    readonly property Item chip: pillState.stealthOn ? stealthChip : statusChip
                    readonly property bool wrapped: segmentSwitch.visible
                        && chip.implicitWidth + 2 * gap + segmentSwitch.implicitWidth + helpClearance > width
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    Layout.bottomMargin: 2
                    implicitHeight: wrapped ? chip.implicitHeight + 6 + segmentSwitch.implicitHeight
                                            : Math.max(chip.implicitHeight, segmentSwitch.visible ? segmentSwitch.implicitHeight : 0)

                    // The stealth look: a translucent capsule in the fixed-pitch face.
                    Rectangle {
                        id: stealthChip
                        objectName: "stealthChip"
                        visible: pillState.stealthOn
                        implicitWidth: stealthRow.implicitWidth + 20
                        implicitHeight: stealthRow.implicitHeight + 10
                        width: implicitWidth
                        height: implicitHeight
                        y: statusHeader.wrapped ? 0 : (statusHeader.height - height) / 2
                        radius: height / 2
                        color: BrenvollStyle.ultraThinMaterial
                        border.width: 0.5
                        border.color: Qt.rgba(1, 1, 1, 0.18)
                        Row {
                            id: stealthRow
                            anchors.centerIn: parent
                            spacing: 8
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: pillState.headerStatus === PillViewState.Ready
                                    ? Qt.rgba(BrenvollStyle.secondaryLabel.r, BrenvollStyle.secondaryLabel.g, BrenvollStyle.secondaryLabel.b, 0.5)
                                    : BrenvollStyle.liveGreen
                            }
                            Text {
                                objectName: "stealthLabel"
                                text: pillState.stealthLabel
                                textFormat: Text.PlainText
                                font.family: "monospace"
                                font.pointSize: 10.5 * 0.75
                                font.weight: Font.Medium
                                font.letterSpacing: 1.2
                                color: BrenvollStyle.label
                                opacity: 0.85
                            }
                            Text {
                                objectName: "stealthElapsed"
                                visible: pillState.headerStatus === PillViewState.Interview
                                text: "· " + pillState.elapsed.toUpperCase()
                                textFormat: Text.PlainText
                                font.family: "monospace"
                                font.pointSize: 10.5 * 0.75
                                font.weight: Font.Medium
                                font.letterSpacing: 1.2
                                color: BrenvollStyle.label
                                opacity: 0.55
                            }
                        }
                    }

                    StatusChip {
                        id: statusChip
                        objectName: "statusChip"
                        visible: !pillState.stealthOn
                        width: implicitWidth
                        height: implicitHeight
                        y: statusHeader.wrapped ? 0 : (statusHeader.height - height) / 2
                        text: pillState.chipText
                        trailing: pillState.headerStatus === PillViewState.Interview ? pillState.elapsed : ""
                        variant: pillState.headerStatus === PillViewState.Ready ? StatusChip.Ghost : StatusChip.Live
                        steppedByOwner: true
                    }

                    // Left of the help button, or right-aligned on a line of its own when the
                    // row is too narrow for chip and segments.
                    Item {
                        id: segmentSwitch
                        objectName: "bodyModeSegment"
                        visible: pillState.interviewRunning
                        implicitWidth: segments.implicitWidth
                        implicitHeight: segments.implicitHeight
                        width: implicitWidth
                        height: implicitHeight
                        x: statusHeader.width - width - (statusHeader.wrapped ? 0 : statusHeader.helpClearance)
                        y: statusHeader.wrapped ? statusHeader.chip.implicitHeight + 6 : (statusHeader.height - height) / 2
                        Row {
                            id: segments
                            spacing: 0
                            Repeater {
                                model: [["CHAT", PillViewState.Chat], ["TRANSCRIPT", PillViewState.Transcript]]
                                Rectangle {
                                    required property var modelData
                                    objectName: "segment" + modelData[0]
                                    readonly property bool selected: pillState.bodyMode === modelData[1]
                                    width: segLabel.implicitWidth + 18
                                    height: segLabel.implicitHeight + 8
                                    color: selected ? Qt.rgba(root.onSlab.r, root.onSlab.g, root.onSlab.b, 0.85) : "transparent"
                                    Text {
                                        id: segLabel
                                        anchors.centerIn: parent
                                        text: modelData[0]
                                        textFormat: Text.PlainText
                                        font.pointSize: 9.5 * 0.75
                                        font.weight: Font.DemiBold
                                        font.letterSpacing: 1.6
                                        color: parent.selected ? root.slabInk : root.onSlab
                                        opacity: parent.selected ? 1 : 0.7
                                    }
                                    // New in the chat while the transcript shows: an answer waits there.
                                    Rectangle {
                                        objectName: "chatUnseenMark"
                                        visible: parent.modelData[1] === PillViewState.Chat && pillState.chatUnseen
                                        x: parent.width - width - 3
                                        y: 3
                                        width: 5
                                        height: 5
                                        radius: 2.5
                                        color: BrenvollStyle.accent
                                    }
                                    MouseArea { anchors.fill: parent; onClicked: pillState.bodyMode = parent.modelData[1] }
                                    FocusStop {
                                        objectName: "segmentKeys" + parent.modelData[0]
                                        cornerRadius: 4
                                        onActivated: pillState.bodyMode = parent.modelData[1]
                                    }
                                }
                            }
                        }
                        Rectangle {
                            anchors.fill: segments
                            color: "transparent"
                            radius: 4
                            border.width: 0.7
                            border.color: Qt.rgba(root.onSlab.r, root.onSlab.g, root.onSlab.b, 0.25)
                        }
                    }
                }

                // Chat slot: the active conversation, following its end while the reader is there.
                ListView {
                    id: chatList
                    objectName: "chatArea"
                    visible: !pillState.showsTranscript
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 60
                    clip: true
                    // A short chat leaves its presses to the surface that drags the pill.
                    interactive: contentHeight > height
                    spacing: 6
                    topMargin: 12
                    bottomMargin: 12
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.model.messages
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    // The end of the list the follow rules scroll to.
                    footer: Item { objectName: "chatBottom"; height: 1; width: 1 }
                    delegate: BubbleRow {
                        width: chatList.width
                        pill: root.model
                        ink: root.onSlab
                    }

                    // The top and bottom bands fade what passes under them into the slab: a
                    // gradient of the slab's colour over the pixels in the band, never a whole row.
                    Repeater {
                        model: 2
                        Rectangle {
                            id: fade
                            required property int index
                            objectName: index === 0 ? "chatFadeTop" : "chatFadeBottom"
                            parent: chatList
                            width: chatList.width
                            height: root.chatFadeHeight
                            y: index === 0 ? 0 : chatList.height - height
                            z: 1
                            function stop(position) {
                                const fromOuterEdge = index === 0 ? position : 1 - position
                                return Qt.rgba(root.slabColor.r, root.slabColor.g, root.slabColor.b,
                                               pillBackground.fadeOpacity(fromOuterEdge))
                            }
                            gradient: Gradient {
                                GradientStop { position: 0; color: fade.stop(0) }
                                GradientStop { position: 0.25; color: fade.stop(0.25) }
                                GradientStop { position: 0.5; color: fade.stop(0.5) }
                                GradientStop { position: 0.75; color: fade.stop(0.75) }
                                GradientStop { position: 1; color: fade.stop(1) }
                            }
                        }
                    }

                    readonly property alias follower: chatFollower
                    ChatFollower {
                        id: chatFollower
                        objectName: "chatFollower"
                        model: root.model.messages
                        onScrollRequested: function(target, animated) { chatList.scrollTo(target, animated) }
                    }
                    // Rows built late or laid out again (rich text measures itself) move the end:
                    // a reader at the end stays there.
                    onContentHeightChanged: keepAtEnd()
                    // So does a list made shorter or taller (a question of several lines, the pill resized).
                    onHeightChanged: keepAtEnd()
                    function keepAtEnd() {
                        if (chatFollower.atBottom && !scrollAnimation.running && !moving)
                            positionViewAtEnd()
                    }
                    // Whether the reader is at the end, kept both ways with the follower.
                    ScrollPositionTracker {
                        objectName: "scrollTracker"
                        nearBottom: chatFollower.atBottom
                        onNearBottomChanged: chatFollower.atBottom = nearBottom
                    }
                    onVisibleChanged: if (visible) chatFollower.appeared()
                    Component.onCompleted: if (visible) chatFollower.appeared()

                    NumberAnimation {
                        id: scrollAnimation
                        objectName: "chatScrollAnimation"
                        target: chatList
                        property: "contentY"
                        duration: 180
                        easing.type: Easing.OutQuad
                        // Rows measured while it ran moved the end it was heading for.
                        onFinished: if (chatList.scrollingToEnd && !chatList.moving) chatList.scrollTo(ChatFollower.Bottom, false)
                    }
                    property bool scrollingToEnd: false
                    function scrollTo(target, animated) {
                        scrollAnimation.stop()
                        const from = contentY
                        forceLayout()
                        if (target === ChatFollower.Bottom)
                            positionViewAtEnd()
                        else if (count > 0)
                            positionViewAtIndex(count - 1, ListView.End)
                        scrollingToEnd = target === ChatFollower.Bottom
                        if (animated && Math.abs(contentY - from) > 0.5) {
                            const to = contentY
                            contentY = from
                            scrollAnimation.from = from
                            scrollAnimation.to = to
                            scrollAnimation.restart()
                        } else if (scrollingToEnd) {
                            // At the end now: rows measured before the tracker writes it (a turn
                            // later) keep the list there.
                            chatFollower.atBottom = true
                        }
                    }
                }

                // Transcript slot: the live interview's turns. Made when an interview starts and
                // let go, with the list it holds, when it ends.
                Loader {
                    objectName: "transcriptSlot"
                    active: pillState.interviewRunning
                    visible: pillState.showsTranscript
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: InterviewTranscriptView {
                        objectName: "transcriptArea"
                        session: root.model.interview
                        ink: root.onSlab
                        secondaryInk: Qt.rgba(root.onSlab.r, root.onSlab.g, root.onSlab.b, 0.6)
                    }
                }

                // The last error under the question it answers, with its retry; it takes at most
                // half the branch, so the question stays in sight.
                Item {
                    id: errorBubble
                    objectName: "errorBubble"
                    visible: pillState.showsError
                    readonly property bool revealed: root.model.revealedCount >= 1
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(errorColumn.implicitHeight + 20, branchArea.height / 2)
                    opacity: revealed ? 1 : 0
                    scale: revealed ? 1 : 0.97
                    Behavior on opacity { enabled: errorBubble.revealed; NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }

                    Repeater {
                        model: 3
                        Rectangle {
                            required property int index
                            anchors.fill: parent
                            anchors.topMargin: 2 - index
                            anchors.bottomMargin: -2 - index
                            anchors.leftMargin: -index
                            anchors.rightMargin: -index
                            radius: 8 + index
                            color: Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.05)
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: BrenvollStyle.paper
                        border.width: 1
                        border.color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.55)
                    }
                    SymbolIcon {
                        x: 12
                        y: 10
                        name: "exclamationmark.triangle.fill"
                        size: 13
                        color: BrenvollStyle.orange
                    }
                    // A sentence a person reads, a retry, and the raw detail on hover.
                    Column {
                        id: errorColumn
                        x: 12 + 13 + 8
                        y: 10
                        width: parent.width - x - 12
                        spacing: 6
                        Text {
                            id: errorText
                            objectName: "errorText"
                            width: parent.width
                            text: pillState.errorSentence
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: BrenvollStyle.ink900
                        }
                        Text {
                            objectName: "errorRetry"
                            text: qsTr("Try again")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: BrenvollStyle.accent
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -4
                                cursorShape: Qt.PointingHandCursor
                                onClicked: pillState.retryLastQuestion()
                            }
                        }
                    }
                    HoverHandler { id: errorHover }
                    PlainToolTip {
                        objectName: "errorDetail"
                        text: pillState.errorDetail
                        visible: errorHover.hovered && errorBubble.revealed && text.length > 0
                    }
                }
            }
        }

        // The input droplet: the reply chip over the card.
        Column {
            id: inputDroplet
            objectName: "inputDroplet"
            Layout.fillWidth: true
            spacing: 0

            Item {
                objectName: "replyChip"
                visible: pillState.replyText.length > 0
                width: parent.width
                height: visible ? replyRow.implicitHeight + 14 + 4 : 0
                Rectangle {
                    width: parent.width
                    height: parent.height - 4
                    radius: 10
                    color: pillState.stealthOn ? BrenvollStyle.ultraThinMaterial : BrenvollStyle.tertiaryFill
                }
                RowLayout {
                    id: replyRow
                    x: 12
                    y: 7
                    width: parent.width - 24
                    spacing: 6
                    SymbolIcon { name: "arrowshape.turn.up.left.fill"; size: 11; color: root.onSlabSecondary }
                    Column {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            text: qsTr("Replying to")
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: root.onSlabSecondary
                        }
                        Text {
                            objectName: "replyQuote"
                            width: parent.width
                            text: pillState.replyText
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: root.onSlab
                        }
                    }
                    PillIconButton {
                        objectName: "cancelReply"
                        symbol: "xmark.circle.fill"
                        onClicked: root.model.replyingToId = ""
                    }
                }
            }

            Item {
                id: card
                objectName: "inputCard"
                width: parent.width
                height: cardBody.height + 18

                // Shadow: rings of ink, 4 below; none in the stealth look.
                Repeater {
                    model: pillState.stealthOn ? 0 : 5
                    Rectangle {
                        required property int index
                        anchors.fill: parent
                        anchors.topMargin: 4 - index
                        anchors.bottomMargin: -4 - index * 2
                        anchors.leftMargin: -index
                        anchors.rightMargin: -index
                        radius: 8 + index
                        color: Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.04)
                    }
                }
                Rectangle {
                    objectName: "cardFace"
                    anchors.fill: parent
                    radius: 8
                    color: pillState.stealthOn ? BrenvollStyle.ultraThinMaterial : BrenvollStyle.paper
                    border.width: 1
                    border.color: Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.85)
                }

                // The icons sit on the bottom line; the field takes the room between them, or the
                // card's whole width on a line of its own above them when that room is too narrow
                // to type in. The trailing slot is counted whether it shows or not, so the field
                // does not jump between the two as the send button comes and goes.
                Item {
                    id: cardBody
                    objectName: "cardBody"
                    readonly property real minimumFieldWidth: 240
                    readonly property real inlineRoom: width - leadRow.width - 9 - 9 - newChatButton.width - 9 - 22
                    readonly property bool stacked: inlineRoom < minimumFieldWidth
                    x: 14
                    y: 9
                    width: parent.width - 28
                    height: stacked ? input.fieldHeight + 9 + 22 : Math.max(input.fieldHeight, 22)

                    Row {
                        id: leadRow
                        anchors.bottom: parent.bottom
                        spacing: 9

                        PillIconButton {
                            objectName: "homeButton"
                            symbol: "line.3.horizontal"
                            symbolSize: 11
                            tip: "Show home (suggestions + past chats)"
                            onClicked: pillState.showHome()
                        }

                        Item {
                            objectName: "voiceIcon"
                            implicitWidth: 22
                            implicitHeight: 22
                            readonly property int kind: root.model.voiceStateKind
                            SymbolIcon {
                                id: voiceSymbol
                                objectName: "voiceSymbol"
                                anchors.centerIn: parent
                                visible: parent.kind !== 2
                                size: 13
                                name: parent.kind === 1 ? "mic.fill" : parent.kind === 3 ? "exclamationmark.triangle.fill"
                                    : root.model.submitting ? "sparkles" : "sparkle"
                                color: parent.kind === 1 ? BrenvollStyle.red : parent.kind === 3 ? BrenvollStyle.orange
                                    : BrenvollStyle.secondaryLabel
                                SequentialAnimation {
                                    id: bounce
                                    NumberAnimation { target: voiceSymbol; property: "scale"; to: 1.2; duration: 175 }
                                    NumberAnimation { target: voiceSymbol; property: "scale"; to: 1; duration: 175 }
                                }
                                SequentialAnimation on opacity {
                                    // Dictation often runs with the pill hidden: no frames then.
                                    running: root.model.voiceStateKind === 1 && pillState.shown
                                    loops: Animation.Infinite
                                    onRunningChanged: if (!running) voiceSymbol.opacity = 1
                                    NumberAnimation { to: 0.4; duration: 800 }
                                    NumberAnimation { to: 1; duration: 800 }
                                }
                                Connections {
                                    target: root.model
                                    function onSubmittingChanged() { bounce.restart() }
                                }
                            }
                            BusyIndicator {
                                anchors.centerIn: parent
                                visible: parent.kind === 2
                                running: visible && pillState.shown
                                width: 22
                                height: 22
                                scale: 0.75
                            }
                        }

                        PillIconButton {
                            objectName: "proReasoningToggle"
                            symbol: "brain"
                            symbolSize: 12
                            tint: root.model.proReasoning ? Qt.rgba(0.69, 0.32, 0.87, 1) : BrenvollStyle.secondaryLabel
                            glow: root.model.proReasoning
                            tip: root.model.proReasoning ? "Pro reasoning ON — next turn uses Sonnet 4.6 (more expensive)"
                                                         : "Pro reasoning OFF — using Haiku 4.5 (cheap, default)"
                            onClicked: root.model.proReasoning = !root.model.proReasoning
                        }

                        PillIconButton {
                            objectName: "interviewToggle"
                            symbol: "waveform.badge.mic"
                            symbolSize: 12
                            tint: pillState.interviewRunning ? BrenvollStyle.red : BrenvollStyle.secondaryLabel
                            glow: pillState.interviewRunning
                            tip: pillState.interviewRunning ? "Interview listening — click to stop" : "Start interview helper"
                            onClicked: pillState.toggleInterview()
                        }

                        Item {
                            objectName: "answerButton"
                            visible: pillState.interviewRunning
                            implicitWidth: 22
                            implicitHeight: 22
                            Rectangle {
                                anchors.fill: parent
                                radius: 11
                                gradient: Gradient {
                                    GradientStop { position: 0; color: Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.95) }
                                    GradientStop { position: 1; color: Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.78) }
                                }
                            }
                            PillIconButton {
                                objectName: "answerThisButton"
                                anchors.fill: parent
                                symbol: "sparkles"
                                symbolSize: 12
                                tint: "white"
                                tip: "How do I answer this?"
                                onClicked: pillState.askInterviewAnswer()
                            }
                        }
                    }

                    PillTextField {
                        id: input
                        objectName: "pillTextField"
                        x: cardBody.stacked ? 0 : leadRow.width + 9
                        y: cardBody.stacked ? 0 : cardBody.height - height
                        width: cardBody.stacked ? cardBody.width : cardBody.inlineRoom
                        height: fieldHeight
                        focus: true
                        placeholder: pillState.placeholder
                        text: root.model.query
                        keyFilter: root.handleKey
                        onEdited: function(text) {
                            pillState.closeChatHelp("an edit of the field")
                            root.model.query = text
                        }
                        onSubmitted: root.model.submit()
                    }

                    Row {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        spacing: 9
                        PillIconButton {
                            id: newChatButton
                            objectName: "newChatButton"
                            symbol: "arrow.counterclockwise"
                            symbolSize: 12
                            tip: "New chat"
                            onClicked: root.model.newChat()
                        }

                        Item {
                            objectName: "trailingSlot"
                            visible: pillState.trailing !== PillViewState.None
                            implicitWidth: 22
                            implicitHeight: 22
                            BusyIndicator {
                                objectName: "submitProgress"
                                anchors.centerIn: parent
                                visible: pillState.trailing === PillViewState.Progress
                                running: visible && pillState.shown
                                width: 22
                                height: 22
                                scale: 0.85
                            }
                            PillIconButton {
                                id: sendButton
                                objectName: "sendButton"
                                anchors.fill: parent
                                visible: pillState.trailing === PillViewState.Send
                                symbol: "arrow.up.circle.fill"
                                symbolSize: 18
                                tint: BrenvollStyle.accent
                                onClicked: root.model.submit()
                            }
                        }
                    }
                }
            }
        }
    }

    PillIconButton {
        id: helpButton
        objectName: "helpButton"
        x: parent.width - root.outerPadding - width
        y: root.outerPadding
        symbol: "questionmark.circle"
        symbolSize: 13
        tint: root.onSlabSecondary
        tip: "What do these buttons do?"
        onClicked: pillState.toggleChatHelp()

        Connections {
            target: pillState
            function onShowChatHelpChanged() {
                if (pillState.showChatHelp)
                    helpPopup.open()
                else
                    helpPopup.close()
            }
        }

        // Hangs off the button over the chat, above the input card, and never takes the keys:
        // the field keeps them, and the first key typed into it closes the guide.
        Popup {
            id: helpPopup
            objectName: "helpPopover"
            // Down to the card's top, less a gap; the guide scrolls inside when that is shorter.
            readonly property real room: inputDroplet.y + column.y - (helpButton.y + y) - 6
            x: helpButton.width - width
            y: helpButton.height + 4
            width: 290
            height: Math.max(0, Math.min(helpContent.implicitHeight + bottomPadding, room))
            padding: 0
            // Where the guide scrolls, its rows are cut this far above the card's edge, not at it;
            // with the guide's own padding it is the guide's margin all round where it fits.
            bottomPadding: 12
            focus: false
            modal: false
            closePolicy: Popup.CloseOnPressOutsideParent
            onClosed: pillState.closeChatHelp("a press outside it")
            background: Rectangle { color: BrenvollStyle.bone; border.color: BrenvollStyle.hairline; radius: 8 }
            contentItem: Flickable {
                objectName: "helpScroll"
                clip: true
                contentHeight: helpContent.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                // Shown for as long as rows lie beyond the card: the guide reads as one that scrolls.
                ScrollBar.vertical: ScrollBar {
                    objectName: "helpScrollBar"
                    policy: helpContent.implicitHeight > helpPopup.availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    implicitWidth: 6
                }
                ChatHelpContent { id: helpContent; objectName: "chatHelpContent"; bottomPadding: 4 }
            }
        }
    }

    // The grip mark in the bottom-right corner. With a compositor it lies just outside the slab's
    // rounded corner, over whatever is behind the window, and takes the appearance's secondary
    // colour there; without one the slab fills the window and the mark is drawn on the slab.
    Canvas {
        objectName: "resizeGrip"
        width: 24
        height: 24
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        readonly property color ink: Compositing.active ? BrenvollStyle.secondaryLabel : root.onSlab
        onInkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Qt.rgba(ink.r, ink.g, ink.b, ink.a * 0.75)
            ctx.lineWidth = 1.8
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.moveTo(22, 12)
            ctx.quadraticCurveTo(22, 22, 12, 22)
            ctx.stroke()
        }
    }
}
