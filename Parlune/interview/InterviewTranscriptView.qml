import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The running interview in place of the pill's chat: both sides' turns as bubbles, a banner while
// the other side's channel is off, and a status footer. It only reads the session.
Item {
    id: root

    property QtObject session
    // Text colours; a host on a dark slab passes its own.
    property color ink: BrenvollStyle.label
    property color secondaryInk: BrenvollStyle.secondaryLabel

    readonly property bool running: session !== null && session.isRunning
    readonly property bool systemAudio: session !== null && session.systemAudioActive
    readonly property string errorText: session !== null ? session.lastError : ""

    function openScreenRecordingSettings() {
        Qt.openUrlExternally("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")
    }

    InterviewTurnListModel {
        id: turnsModel
        session: root.session
    }

    // In a short view (the pill's chat size) the banner keeps its title line and gives up its
    // explanation first, so that the note shows whole and the turns keep some room above the footer.
    readonly property real minimumListHeight: 60
    readonly property real roomBesideBannerText: height - footer.height - 2 * body.spacing
        - (permissionBanner.visible ? 6 + 20 + bannerTitleRow.height : 0)
        - (captureNotice.visible ? captureNotice.height + body.spacing : 0)
        - (speechModelNote.visible ? speechModelNote.height + body.spacing : 0)
    readonly property bool bannerExplains: roomBesideBannerText - bannerText.implicitHeight - 6 >= minimumListHeight

    Column {
        id: body
        anchors.fill: parent
        spacing: 6

        // The other side cannot be heard: what the user should know and where to fix it.
        Item {
            id: permissionBanner
            objectName: "permissionBanner"
            visible: root.running && !root.systemAudio
            width: parent.width
            height: visible ? bannerBox.height + 6 : 0

            Rectangle {
                id: bannerBox
                x: 8
                y: 6
                width: parent.width - 16
                height: bannerColumn.implicitHeight + 20
                radius: 8
                color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.1)
                border.width: 0.5
                border.color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.35)

                Column {
                    id: bannerColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 6

                    Row {
                        id: bannerTitleRow
                        spacing: 8
                        SymbolIcon {
                            name: "exclamationmark.triangle.fill"
                            color: BrenvollStyle.orange
                            size: 13
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "bannerTitle"
                            text: "Interviewer channel OFF"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.8
                            color: root.ink
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }

                    Text {
                        id: bannerText
                        objectName: "bannerText"
                        visible: root.bannerExplains
                        width: parent.width
                        text: DesktopText.say("Screen Recording isn't granted for Parlune, so the interviewer's voice can't be captured. Without it, anything coming through your speakers will be picked up by your mic and labelled YOU instead of INTERVIEWER.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.15
                        font.pixelSize: 11
                        color: root.secondaryInk
                    }

                    AbstractButton {
                        id: settingsButton
                        objectName: "screenRecordingButton"
                        // Nothing to grant, so nothing to open, where capture needs no permission.
                        visible: DesktopText.captureCanExclude
                        implicitWidth: buttonRow.implicitWidth + 20
                        implicitHeight: buttonRow.implicitHeight + 10
                        clip: true
                        onClicked: root.openScreenRecordingSettings()
                        background: Rectangle {
                            radius: 6
                            color: Qt.rgba(BrenvollStyle.orange.r, BrenvollStyle.orange.g, BrenvollStyle.orange.b, 0.18)
                        }
                        contentItem: Item {
                            Row {
                                id: buttonRow
                                anchors.verticalCenter: parent.verticalCenter
                                x: 10
                                spacing: 4
                                SymbolIcon {
                                    name: "arrow.up.right.square"
                                    color: BrenvollStyle.orange
                                    size: 11
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    width: Math.min(implicitWidth, bannerColumn.width - 20 - 15)
                                    elide: Text.ElideRight
                                    text: "Open System Settings → Screen Recording"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: BrenvollStyle.orange
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }
        }

        // The transcript, or the hint while it is empty.
        // On X11 every capture and screen share shows the pill: said while the interview runs.
        Text {
            id: captureNotice
            objectName: "captureNotice"
            visible: root.running && !DesktopText.captureCanExclude
            x: 10
            width: parent.width - 20
            text: "Screen recordings and screen sharing include this pill on this desktop (X11): whoever sees your screen sees the interview."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: BrenvollStyle.orange
        }

        // What the words come from while the speech model is not in: above the list, so that it
        // shows whole however little room the list has.
        Text {
            id: speechModelNote
            objectName: "speechModelNote"
            visible: text.length > 0
            x: 10
            width: parent.width - 20
            text: root.session !== null ? root.session.speechModelNote : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: root.secondaryInk
        }

        ListView {
            id: transcript
            objectName: "transcriptList"
            width: parent.width
            height: Math.max(0, body.height - permissionBanner.height - (captureNotice.visible ? captureNotice.height + body.spacing : 0)
                    - (speechModelNote.visible ? speechModelNote.height + body.spacing : 0) - footer.height - 2 * body.spacing)
            clip: true
            spacing: 8
            topMargin: 10
            bottomMargin: 10
            leftMargin: 8
            rightMargin: 8
            model: turnsModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            // Every new turn and every change of the last one brings the bottom into view.
            function scrollToBottom() {
                scrollAnimation.stop()
                if (height <= 0)
                    return
                const from = contentY
                const to = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
                if (Math.abs(to - from) < 0.5)
                    return
                scrollAnimation.from = from
                scrollAnimation.to = to
                scrollAnimation.start()
            }
            // A host that resizes the view must not leave it scrolled past its content.
            onHeightChanged: if (!moving && !scrollAnimation.running) returnToBounds()
            NumberAnimation {
                id: scrollAnimation
                target: transcript
                property: "contentY"
                duration: 100
                easing.type: Easing.Linear
            }
            Connections {
                target: turnsModel
                function onCountChanged() { Qt.callLater(transcript.scrollToBottom) }
                function onLastTurnTextChanged() { Qt.callLater(transcript.scrollToBottom) }
            }

            delegate: TurnBubble {
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            }

            // The hint is the list's header, so that it scrolls when a banner leaves it little room.
            header: Column {
                objectName: "emptyState"
                visible: turnsModel.count === 0
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                height: visible ? implicitHeight + 4 : 0
                topPadding: 4
                spacing: 6

                Text {
                    text: "LIVE TRANSCRIPT"
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    font.letterSpacing: 2
                    color: root.secondaryInk
                }
                Text {
                    width: parent.width
                    text: "Speak normally — words appear under YOU as you talk; full sentences appear under INTERVIEWER right after the other side pauses."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.15
                    font.pixelSize: 13
                    color: root.secondaryInk
                }
                Text {
                    objectName: "emptyStateError"
                    visible: root.errorText.length > 0
                    topPadding: 4
                    width: parent.width
                    text: root.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: BrenvollStyle.orange
                }
            }
        }

        // Status: running dot, state, microphone level, and what the other side's channel does.
        Item {
            id: footer
            objectName: "statusFooter"
            width: parent.width
            height: 42

            Row {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                PulseDot {
                    objectName: "pulseDot"
                    active: root.running
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "footerState"
                    text: root.running ? "Listening" : "Stopped"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.2
                    color: root.secondaryInk
                    anchors.verticalCenter: parent.verticalCenter
                }
                Item {
                    width: 96
                    height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    MicWaveform {
                        objectName: "footerWaveform"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        audioPowerLevel: root.session !== null ? root.session.micLevel : 0
                        tint: "white"
                        barCount: 16
                        barWidth: 3
                        barGap: 2
                        barRadius: 1.5
                        maxHeight: 28
                        baseHeight: 3
                        opacity: root.running ? 1.0 : 0.35
                    }
                }
            }

            Text {
                objectName: "channelNote"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                visible: root.running
                textFormat: Text.PlainText
                // Which voices are heard, in words; the capture's counters are for the log only.
                text: root.systemAudio ? "speakers + mic" : "mic-only"
                font.family: root.systemAudio ? BrenvollStyle.monoFamily : Qt.application.font.family
                font.pixelSize: 9
                font.weight: root.systemAudio ? Font.Normal : Font.DemiBold
                font.letterSpacing: root.systemAudio ? 0 : 1.2
                color: root.systemAudio ? root.secondaryInk : BrenvollStyle.orange
            }
        }
    }

    // One turn: the speaker, the live mark while it is still being recognised, and the text.
    component TurnBubble: Rectangle {
        id: bubble
        required property string speaker
        required property string text
        required property bool isLive

        objectName: "turnBubble"
        radius: 10
        color: Qt.rgba(BrenvollStyle.accent.r, BrenvollStyle.accent.g, BrenvollStyle.accent.b, 0.2)
        implicitHeight: bubbleColumn.implicitHeight + 16

        Column {
            id: bubbleColumn
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 2

            Text {
                objectName: "turnSpeaker"
                text: bubble.speaker === "Me" ? "YOU" : "INTERVIEWER"
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.weight: Font.DemiBold
                font.letterSpacing: 1.2
                color: root.secondaryInk
            }
            Row {
                width: parent.width
                spacing: 6
                Rectangle {
                    objectName: "liveMark"
                    visible: bubble.isLive
                    width: 5
                    height: 5
                    radius: 2.5
                    color: BrenvollStyle.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
                TextEdit {
                    objectName: "turnText"
                    width: parent.width - (bubble.isLive ? 11 : 0)
                    text: bubble.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 13
                    color: root.ink
                }
            }
        }
    }

    // Red and breathing while running, if it was running when the dot appeared; gray when stopped.
    component PulseDot: Rectangle {
        id: dot
        property bool active: false
        property real pulseOpacity: 0.45

        width: 7
        height: 7
        radius: 3.5
        color: active ? BrenvollStyle.red : "gray"
        opacity: active ? pulseOpacity : 0.6

        // Breathes whenever the session runs, also one started after the view appeared.
        SequentialAnimation on pulseOpacity {
            id: breathing
            // Only while its window is on screen: an interview goes on with the pill hidden.
            running: dot.active && dot.Window.window !== null && dot.Window.window.visible
            loops: Animation.Infinite
            NumberAnimation { to: 1.0; duration: 800; easing.type: Easing.InOutQuad }
            NumberAnimation { to: 0.45; duration: 800; easing.type: Easing.InOutQuad }
        }
    }
}
