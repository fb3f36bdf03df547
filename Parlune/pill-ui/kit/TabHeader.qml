import QtQuick
import Parlune.Ui

// The head of a tab: eyebrow (and an optional one at the far end), a rule, the display title.
// Placed by hand rather than by a layout, which would round the half-pixel rule to a whole one.
Item {
    id: root

    property string eyebrow
    property string trailingEyebrow
    property string title
    property string italic
    property real size: 34
    // In a short window (the notch's dashboard is 480 high) the head takes the compact form: a
    // smaller title closer to the rule, so the page's entries keep the room.
    readonly property bool compact: root.Window.height > 0 && root.Window.height < 600

    implicitWidth: Math.max(leadingEyebrow.implicitWidth + (trailing.visible ? 8 + trailing.implicitWidth : 0),
                            titleView.implicitWidth)
    implicitHeight: titleView.y + titleView.height + (compact ? 14 : 32)

    Item {
        id: eyebrowRow
        objectName: "eyebrowRow"
        width: root.width
        height: Math.max(leadingEyebrow.implicitHeight, trailing.visible ? trailing.implicitHeight : 0)

        EditorialEyebrow {
            id: leadingEyebrow
            objectName: "eyebrow"
            anchors.verticalCenter: parent.verticalCenter
            text: root.eyebrow
            muted: true
        }
        EditorialEyebrow {
            id: trailing
            objectName: "trailingEyebrow"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.trailingEyebrow.length > 0
            text: root.trailingEyebrow
            muted: true
        }
    }

    EditorialDivider {
        id: divider
        objectName: "divider"
        y: eyebrowRow.height + (root.compact ? 8 : 12)
        width: root.width
        height: implicitHeight
    }

    DisplayTitle {
        id: titleView
        objectName: "title"
        y: divider.y + divider.height + (root.compact ? 10 : 28)
        width: implicitWidth
        height: implicitHeight
        leading: root.title
        italic: root.italic
        size: root.compact ? Math.min(root.size, 26) : root.size
    }
}
