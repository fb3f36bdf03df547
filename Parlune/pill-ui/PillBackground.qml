import QtQuick
import Parlune.Ui

// The pill's slab: the HUD fill, a dot grid that fades away from the upper middle, a light rim.
Item {
    id: root
    property bool interviewActive: false
    property bool stealthOn: false
    property real cornerRadius: 22
    // Drawn without translucency, for a desktop that cannot show it.
    property bool opaque: false
    // The dots' colour: the slab's own foreground, light in both appearances.
    property color ink: "white"
    readonly property bool stealthLook: stealthOn || interviewActive

    Rectangle {
        objectName: "slab"
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.opaque ? Qt.rgba(BrenvollStyle.hudMaterial.r, BrenvollStyle.hudMaterial.g, BrenvollStyle.hudMaterial.b, 1)
                           : BrenvollStyle.hudMaterial
        opacity: root.opaque ? 1 : root.stealthLook ? 0.55 : 0.88
    }

    // The mask is folded into each dot's alpha: a radial fade centred at (0.5, 0.3), full within
    // 30, 0.85 at 30 % of the way to 360, gone at 80 %.
    Canvas {
        id: dots
        objectName: "dotGrid"
        anchors.fill: parent
        renderStrategy: Canvas.Immediate
        readonly property real spacing: 18
        readonly property real dotRadius: 0.9
        readonly property color ink: root.ink
        onInkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        function mask(d) {
            const t = (d - 30) / 330
            if (t <= 0) return 1
            if (t <= 0.3) return 1 - 0.15 * t / 0.3
            if (t <= 0.8) return 0.85 * (0.8 - t) / 0.5
            return 0
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const cx = width * 0.5, cy = height * 0.3
            // Kept inside the rounded slab: the corners stay clear.
            const r = root.cornerRadius
            for (let y = spacing / 2; y < height; y += spacing) {
                for (let x = spacing / 2; x < width; x += spacing) {
                    const a = 0.16 * mask(Math.hypot(x - cx, y - cy))
                    if (a <= 0.001) continue
                    const qx = Math.max(r - x, x - (width - r), 0), qy = Math.max(r - y, y - (height - r), 0)
                    if (Math.hypot(qx, qy) > r) continue
                    ctx.fillStyle = Qt.rgba(ink.r, ink.g, ink.b, a)
                    ctx.beginPath()
                    ctx.arc(x, y, dotRadius, 0, 2 * Math.PI)
                    ctx.fill()
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.22)
    }
}
