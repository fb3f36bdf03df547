import QtQuick
import Parlune.Ui

// A heavy display title: `leading` upright, then `italic` (when set) in the italic cut, directly
// after it. The parts are two plain texts, so a space between them must end `leading`.
Item {
    id: root

    property string leading
    property string italic
    property real size: 34

    implicitWidth: italicPart.visible ? italicPart.x + italicPart.implicitWidth : leadingPart.implicitWidth
    implicitHeight: Math.max(leadingPart.implicitHeight, italicPart.visible ? italicPart.implicitHeight : 0)

    Text {
        id: leadingPart
        objectName: "leadingPart"
        text: root.leading
        textFormat: Text.PlainText
        font: BrenvollStyle.face("Fraunces-9ptBlack", root.size)
        color: BrenvollStyle.ink900
    }

    // The advance includes trailing spaces, which a text's own width leaves out.
    FontMetrics {
        id: leadingMetrics
        font: leadingPart.font
    }

    Text {
        id: italicPart
        objectName: "italicPart"
        visible: root.italic.length > 0
        x: leadingMetrics.advanceWidth(root.leading)
        anchors.baseline: leadingPart.baseline
        text: root.italic
        textFormat: Text.PlainText
        font: BrenvollStyle.face("Fraunces-9ptBlackItalic", root.size)
        color: BrenvollStyle.ink900
    }
}
