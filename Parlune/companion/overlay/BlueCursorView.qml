import QtQuick

// The companion of one screen, drawn from its BlueCursorModel in its overlay window's pixels
// around the model's view cursor, which stays put while the window follows the pointer. The
// model does every motion (springs, flight, fades); this file only places and paints.
Item {
    id: root
    required property var model
    readonly property point cursor: root.model.viewCursor
    readonly property var companion: root.model.companion

    width: root.model.screenFrame.width
    height: root.model.screenFrame.height

    // The pointing bubble.
    Item {
        id: bubble
        objectName: "navigationBubble"
        visible: root.model.showsNavigationBubble
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        x: root.cursor.x + 10
        y: root.cursor.y + 18 - height / 2
        scale: root.model.navigationBubbleScale
        opacity: root.model.navigationBubbleOpacity
        onWidthChanged: root.model.navigationBubbleSize = Qt.size(width, height)
        onHeightChanged: root.model.navigationBubbleSize = Qt.size(width, height)
        Component.onCompleted: root.model.navigationBubbleSize = Qt.size(width, height)

        Image {
            visible: root.model.softEdges
            anchors.centerIn: parent
            source: visible ? "image://companion/glow/" + Math.round(bubble.width) + "/" + Math.round(bubble.height) : ""
            opacity: (1 - bubble.scale) + 0.5
            cache: false
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: root.model.companionBlue
        }
        Text {
            id: label
            objectName: "navigationBubbleText"
            x: 8
            y: 4
            text: root.model.navigationBubbleText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }

    // The arrowhead, painted once; turned and scaled here.
    Image {
        objectName: "arrowhead"
        source: root.model.softEdges ? "image://companion/arrowhead-soft" : "image://companion/arrowhead"
        x: root.cursor.x - width / 2
        y: root.cursor.y - height / 2
        rotation: root.model.triangleRotationDegrees
        scale: root.model.flightScale
        opacity: root.model.arrowheadOpacity
        visible: opacity > 0
        smooth: true
    }

    // The waveform while listening.
    Row {
        objectName: "waveform"
        x: root.cursor.x - width / 2
        y: root.cursor.y - height / 2
        height: 22
        spacing: 2
        opacity: root.model.waveformOpacity
        visible: opacity > 0

        Repeater {
            model: 9
            Item {
                required property int index
                width: 3
                height: 22
                Rectangle {
                    // The bar's soft shadow, where a compositor blends it.
                    visible: root.model.softEdges
                    anchors.centerIn: bar
                    width: bar.width + 3
                    height: bar.height + 3
                    radius: 3
                    color: Qt.rgba(0, 0, 0, 0.25)
                }
                Rectangle {
                    id: bar
                    anchors.verticalCenter: parent.verticalCenter
                    width: 3
                    height: root.model.barHeights[index]
                    radius: 1.5
                    color: root.companion && root.companion.isAICommandActive ? root.model.aiCommandColor : "white"
                    opacity: root.model.barOpacities[index]
                }
            }
        }
    }

    // The spinner while an answer is prepared.
    Image {
        objectName: "spinner"
        source: root.model.softEdges ? "image://companion/spinner-soft" : "image://companion/spinner"
        x: root.cursor.x - width / 2
        y: root.cursor.y - height / 2
        rotation: root.model.spinnerAngle
        opacity: root.model.spinnerOpacity
        visible: opacity > 0
        smooth: true
    }
}
