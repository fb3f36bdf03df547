import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The pill's message input: plain text, one line high at first, growing with its content to
// five lines and then scrolling. Return sends, Shift+Return breaks the line. The owner binds
// `text`, writes back what `edited` reports and calls focusInput() on its focus signal.
FocusScope {
    id: root

    property string text
    property string placeholder
    // Sees every key before the editor; returns true when it took the key.
    property var keyFilter: null
    // The caret's blink, driven by the owner so that it redraws in the same frames as the rest of
    // the pill's steady motion; shown steadily when nobody drives it.
    property bool caretOn: true
    signal edited(string text)
    signal submitted()

    // One 14-pixel line plus 3 above and below is 23; five lines are 91. A placeholder that
    // wraps makes room for its lines while it shows.
    readonly property real fieldHeight: Math.max(23, Math.min(91, Math.max(area.contentHeight, hint.neededHeight) + 6))
    readonly property alias editor: area

    implicitWidth: 200
    implicitHeight: fieldHeight

    function focusInput() {
        Qt.callLater(function() { area.forceActiveFocus() })
    }

    // The whole text selected, so that what is typed next replaces it.
    function selectText() {
        area.selectAll()
    }

    // An outside change (dictation, the query cleared after sending) puts the caret at the end;
    // the text the editor already holds changes nothing, so typing never moves the caret.
    onTextChanged: {
        if (area.text !== root.text) {
            area.text = root.text
            area.cursorPosition = area.length
        }
    }

    Component.onCompleted: area.text = root.text

    Flickable {
        id: flick
        objectName: "pillTextFlick"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "pillTextScroller"
            policy: ScrollBar.AsNeeded
            implicitWidth: 6
        }

        TextArea.flickable: TextArea {
            id: area
            objectName: "pillTextArea"
            focus: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 14
            color: BrenvollStyle.label
            selectionColor: BrenvollStyle.accent
            // The style's own placeholder only cuts a long hint; ours below fits it.
            placeholderText: ""
            leftPadding: 4
            rightPadding: 4
            topPadding: 3
            bottomPadding: 3
            background: null
            selectByMouse: true
            // The editor's own caret stays off: its blink would redraw the window on a beat of its
            // own. Ours, below, blinks on the owner's beat.
            cursorVisible: false
            onCursorVisibleChanged: if (cursorVisible) cursorVisible = false
            Rectangle {
                objectName: "pillCaret"
                x: area.cursorRectangle.x
                y: area.cursorRectangle.y
                width: 1
                height: area.cursorRectangle.height
                color: area.color
                visible: area.activeFocus && !area.readOnly && area.selectedText.length === 0 && root.caretOn
            }

            // The hint on one line at the field's size, or a little smaller; when even that cuts
            // it (a narrow pill, a long hint), wrapped by words at the largest size that holds it
            // in three lines of the field's size, down to 9 pixels, and cut only past that.
            Item {
                id: hint
                readonly property bool shown: area.length === 0 && area.preeditText.length === 0
                readonly property bool oneLine: !oneLineHint.truncated
                readonly property real neededHeight: !shown ? 0 : oneLine ? oneLineHint.contentHeight : wrappedHint.contentHeight
                x: area.leftPadding
                y: area.topPadding
                width: area.width - area.leftPadding - area.rightPadding
                height: neededHeight
                visible: shown

                FontMetrics { id: fieldFont; font.pixelSize: 14 }

                Text {
                    id: oneLineHint
                    objectName: "pillPlaceholder"
                    width: parent.width
                    visible: hint.oneLine
                    text: root.placeholder
                    textFormat: Text.PlainText
                    color: BrenvollStyle.placeholderText
                    font.pixelSize: 14
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    elide: Text.ElideRight
                }
                Text {
                    id: wrappedHint
                    objectName: "pillPlaceholderWrapped"
                    width: parent.width
                    height: 3 * fieldFont.height
                    visible: !hint.oneLine
                    text: root.placeholder
                    textFormat: Text.PlainText
                    color: BrenvollStyle.placeholderText
                    font.pixelSize: 14
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 9
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                }
            }

            onTextChanged: {
                if (text !== root.text)
                    root.edited(text)
            }

            // Return sends whatever other modifier is held; Shift+Return is the editor's own line
            // break. While an input method composes, Return is its to take: sending then would
            // send half-composed text. Tab and Shift+Tab (with Ctrl or without) move to the
            // pill's other controls, as a one-line field does: a question holds no tab.
            Keys.onPressed: function(event) {
                if (root.keyFilter && root.keyFilter(event)) {
                    event.accepted = true
                    return
                }
                if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                    event.accepted = true
                    const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                    const next = area.nextItemInFocusChain(forward)
                    if (next && next !== area)
                        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    return
                }
                if (event.key !== Qt.Key_Return || (event.modifiers & Qt.ShiftModifier))
                    return
                if (area.inputMethodComposing)
                    return
                event.accepted = true
                root.submitted()
            }
        }
    }
}
