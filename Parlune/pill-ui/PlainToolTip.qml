import QtQuick
import QtQuick.Controls
import Parlune.Ui

// A tooltip whose text is drawn as it is written: chips and titles come from a model.
ToolTip {
    id: root
    delay: 600
    // Long texts wrap rather than run past the window.
    width: Math.min(implicitWidth, 300)
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: BrenvollStyle.label
        font.pixelSize: 11
    }
    background: Rectangle { color: BrenvollStyle.bone; border.color: BrenvollStyle.hairline; radius: 4 }
}
