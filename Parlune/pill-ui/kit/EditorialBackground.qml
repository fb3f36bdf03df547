import QtQuick
import Parlune.Ui

// A page on paper: its content fills it from the top-left corner.
Rectangle {
    default property alias content: page.data

    color: BrenvollStyle.paper

    Item {
        id: page
        anchors.fill: parent
    }
}
