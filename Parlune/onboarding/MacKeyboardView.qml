import QtQuick
import Parlune.Onboarding

// The illustrated fragment of the keyboard: five rows of caps, cut off at both sides and faded
// towards the edges; the caps named in highlightedIds glow. The rows rise into place one after
// another each time the illustration appears.
Item {
    id: root
    property var highlightedIds: []
    property real unit: 32
    property real gap: 5
    // How often a highlighted cap's band goes round before it rests.
    property int sweeps: Animation.Infinite
    // What the edges fade into: the background behind the illustration.
    property color fadeColor: PLColors.background
    property int rowsRevealed: 0
    signal keyTapped(string id)

    implicitWidth: rows.implicitWidth + 120
    implicitHeight: rows.implicitHeight + 56

    Column {
        id: rows
        anchors.centerIn: parent
        spacing: root.gap

        Repeater {
            model: KeyboardRows.rows
            Row {
                id: keyRow
                required property var modelData
                required property int index
                objectName: "keyRow" + index
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: root.gap
                readonly property bool revealed: index < root.rowsRevealed
                opacity: revealed ? 1 : 0
                transform: Translate { y: keyRow.revealed ? 0 : 20; Behavior on y { NumberAnimation { duration: 460; easing.type: Easing.OutCubic } } }
                Behavior on opacity { NumberAnimation { duration: 460; easing.type: Easing.OutCubic } }

                Repeater {
                    model: keyRow.modelData
                    KeyCapButton {
                        required property var modelData
                        def: modelData
                        unit: root.unit
                        selected: root.highlightedIds.indexOf(modelData.id) >= 0
                        sweeps: root.sweeps
                        onTapped: root.keyTapped(modelData.id)
                    }
                }
            }
        }
    }

    // The fade: clear in the middle, the background towards the edges.
    Canvas {
        id: fade
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const cx = width * 0.5, cy = height * 0.6, r = 0.7 * Math.max(width, height);
            const c = root.fadeColor;
            ctx.translate(cx, cy);
            ctx.scale(1.4, 1.6);
            const g = ctx.createRadialGradient(0, 0, 0, 0, 0, r);
            g.addColorStop(0.25, Qt.rgba(c.r, c.g, c.b, 0));
            g.addColorStop(0.55, Qt.rgba(c.r, c.g, c.b, 0.25));
            g.addColorStop(0.82, Qt.rgba(c.r, c.g, c.b, 0.82));
            g.addColorStop(1.0, Qt.rgba(c.r, c.g, c.b, 1));
            ctx.fillStyle = g;
            ctx.fillRect(-cx / 1.4, -cy / 1.6, width / 1.4, height / 1.6);
        }
        Connections { target: root; function onFadeColorChanged() { fade.requestPaint() } }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    // Five reveal steps at 0.05 + 0.11 × i s.
    Timer {
        id: reveal
        property int next: 0
        interval: next === 0 ? 50 : 110
        repeat: true
        onTriggered: {
            root.rowsRevealed = next + 1;
            next += 1;
            if (next >= 5)
                stop();
        }
    }
    function replayReveal() {
        rowsRevealed = 0;
        reveal.next = 0;
        reveal.restart();
    }
    Component.onCompleted: replayReveal()
}
