import QtQuick
import QtQuick.Controls
import Parlune.Ui

// The frame of a dashboard list page: paper behind one vertical scroll, its column padded 40
// across and `verticalPadding` down, at most `maxContentWidth` wide at the leading edge, ending
// with room of at least `endSpace`.
Rectangle {
    id: root

    property real maxContentWidth: 1100
    property real verticalPadding: 36
    property real spacing: 0
    property real endSpace: 60
    default property alias content: column.data
    readonly property alias flickable: scroll
    readonly property real contentWidth: column.width

    color: BrenvollStyle.paper

    FocusFollower { flickable: scroll }

    Flickable {
        id: scroll
        objectName: "pageScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * root.verticalPadding + root.endSpace
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 40
            y: root.verticalPadding
            width: Math.max(0, Math.min(scroll.width - 80, root.maxContentWidth))
            spacing: root.spacing
        }
    }
}
