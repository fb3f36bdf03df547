import QtQuick

// A raised card: a rounded surface of paper or ink with a light inset edge and a soft shadow.
// Children are clipped to the card (to its rectangle: rounded clipping needs a shader, which the
// software renderer has not; content keeps clear of the corners by its padding).
Item {
    id: root

    enum Variant { Paper, Ink }

    property real cornerRadius: 12
    property int variant: PanelSculpted.Paper
    default property alias content: body.data

    readonly property color fill: variant === PanelSculpted.Ink ? BrenvollStyle.ink900 : BrenvollStyle.paper

    // Shadow: a few widening, fading layers under the card, a little lower than it.
    Repeater {
        model: 3
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.margins: -index
            anchors.topMargin: 1 - index
            anchors.bottomMargin: -(2 + index * 2)
            radius: root.cornerRadius + index
            color: Qt.rgba(0, 0, 0, BrenvollStyle.dark ? 0.22 - index * 0.06 : 0.07 - index * 0.02)
        }
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.fill
        border.width: 0.5
        border.color: BrenvollStyle.hairline
    }

    // The inset edge: a thin light line just inside the rim.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: Math.max(0, root.cornerRadius - 1)
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, BrenvollStyle.dark || root.variant === PanelSculpted.Ink ? 0.06 : 0.55)
    }

    Item {
        id: body
        anchors.fill: parent
        clip: true
    }
}
