import QtQuick
import Parlune.Ui

// A softly lit card of paper or ink: a top sheen, a light inner rim and a shadow below.
// Children are clipped to the card's rectangle (a rounded clip needs a shader, which the software
// renderer lacks); content keeps clear of the corners by its padding.
Item {
    id: root

    enum Variant { Paper, Ink }

    property real cornerRadius: 12
    property int variant: PanelSculpted.Paper
    default property alias content: body.data

    readonly property bool ink: variant === PanelSculpted.Ink
    readonly property color fill: ink ? BrenvollStyle.ink900 : BrenvollStyle.paper

    // Shadow, 4 below the card and about 6 soft: rings that grow by a pixel each and add up to
    // the shadow's opacity where they all overlap.
    Item {
        id: shadow
        readonly property int rings: 6
        readonly property real opacityEach: 1 - Math.pow(1 - (root.ink ? 0.45 : 0.18), 1 / rings)
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -4

        Repeater {
            model: shadow.rings
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -index
                radius: root.cornerRadius + index
                color: Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, shadow.opacityEach)
            }
        }
    }

    Rectangle {
        objectName: "surface"
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.fill
    }

    // Dark paper takes only a trace of the light: the full white sheen and rim read as a grey band.
    readonly property real sheen: root.ink ? 0.1 : BrenvollStyle.dark ? 0.05 : 0.55
    readonly property real rim: root.ink ? 0.08 : BrenvollStyle.dark ? 0.06 : 0.35

    // Sheen: white fading out over the top 8 %.
    Rectangle {
        objectName: "sheen"
        anchors.fill: parent
        radius: root.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, root.sheen) }
            GradientStop { position: 0.08; color: Qt.rgba(1, 1, 1, 0) }
            GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0) }
        }
    }

    // Inner rim: a 0.8 line centred 0.6 inside the edge.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 0.2
        radius: Math.max(0, root.cornerRadius - 0.2)
        color: "transparent"
        border.width: 0.8
        border.color: Qt.rgba(1, 1, 1, root.rim)
    }

    Item {
        id: body
        anchors.fill: parent
        clip: true
    }
}
