import QtQuick

// A text bubble of the companion: white 11-pt medium text on the companion blue, 8 pt of padding
// beside the text and 4 above and below, at its natural size (a text longer than
// maximumTextWidth wraps there), with a blue glow where a compositor blends it. Its owner places
// it and reads its measured size.
Item {
    id: bubble
    property string text
    property color fill
    property bool softEdges
    property real glowOpacity: 0.5
    property alias label: label
    property real maximumTextWidth: Infinity

    width: label.width + 16
    height: label.height + 8

    Image {
        visible: bubble.softEdges
        anchors.centerIn: parent
        source: visible ? "image://companion/glow/" + Math.round(bubble.width) + "/" + Math.round(bubble.height) : ""
        opacity: bubble.glowOpacity
        cache: false
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: bubble.fill
    }
    Text {
        id: label
        x: 8
        y: 4
        width: Math.min(implicitWidth, bubble.maximumTextWidth)
        text: bubble.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 11
        font.weight: Font.Medium
    }
}
