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
    signal edited(string text)
    signal submitted()

    // One 14-pixel line plus 3 above and below is 23; five lines are 91.
    readonly property real fieldHeight: Math.max(23, Math.min(91, area.contentHeight + 6))
    readonly property alias editor: area

    implicitWidth: 200
    implicitHeight: fieldHeight

    function focusInput() {
        Qt.callLater(function() { area.forceActiveFocus() })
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
            placeholderText: root.placeholder
            placeholderTextColor: BrenvollStyle.placeholderText
            leftPadding: 4
            rightPadding: 4
            topPadding: 3
            bottomPadding: 3
            background: null
            selectByMouse: true

            onTextChanged: {
                if (text !== root.text)
                    root.edited(text)
            }

            // Return sends whatever other modifier is held; Shift+Return is the editor's own line
            // break. While an input method composes, Return is its to take: sending then would
            // send half-composed text.
            Keys.onPressed: function(event) {
                if (root.keyFilter && root.keyFilter(event)) {
                    event.accepted = true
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
