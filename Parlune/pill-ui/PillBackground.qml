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
    // How much of what lies behind the slab it hides. Nothing blurs what lies behind a window
    // here, so the slab hides nearly all of it: the text of a light program behind would
    // otherwise read through the bubbles and the notices drawn on the slab.
    readonly property real coverage: opaque ? 1 : (stealthLook ? 0.95 : 0.96)
    // Strips where the chat fades into the slab, in this item's coordinates: each
    // {x, y, width, height, outerTop}. On a translucent slab the strip thins the slab towards its
    // outer edge, so that the fade drawn over the chat there (see `fadeOpacity`) adds up to the
    // slab's own look instead of a darker band over whatever lies behind the window.
    property var fadeBands: []

    // What the fade over a strip must cover at `fromOuterEdge` (0 at the strip's outer edge, 1 at
    // its inner one) for slab and fade together to hide as much as the slab does elsewhere.
    function fadeOpacity(fromOuterEdge) {
        if (coverage >= 0.999)
            return 1 - fromOuterEdge
        return Math.max(0, 1 - (1 - coverage) / (1 - coverage * fromOuterEdge))
    }

    Rectangle {
        objectName: "slab"
        visible: root.opaque
        anchors.fill: parent
        radius: root.cornerRadius
        color: Qt.rgba(BrenvollStyle.hudMaterial.r, BrenvollStyle.hudMaterial.g, BrenvollStyle.hudMaterial.b, 1)
    }

    // The translucent slab, with the fade strips thinned out of it.
    Canvas {
        objectName: "translucentSlab"
        visible: !root.opaque
        anchors.fill: parent
        readonly property color material: BrenvollStyle.hudMaterial
        readonly property real coverage: root.coverage
        readonly property var bands: root.fadeBands
        onMaterialChanged: requestPaint()
        onCoverageChanged: requestPaint()
        onBandsChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onVisibleChanged: if (visible) requestPaint()

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = Qt.rgba(material.r, material.g, material.b, coverage)
            ctx.beginPath()
            ctx.roundedRect(0, 0, width, height, root.cornerRadius, root.cornerRadius)
            ctx.fill()
            ctx.globalCompositeOperation = "destination-out"
            for (const band of bands) {
                const gradient = ctx.createLinearGradient(0, band.y, 0, band.y + band.height)
                gradient.addColorStop(0, Qt.rgba(0, 0, 0, band.outerTop ? 1 : 0))
                gradient.addColorStop(1, Qt.rgba(0, 0, 0, band.outerTop ? 0 : 1))
                ctx.fillStyle = gradient
                ctx.fillRect(band.x, band.y, band.width, band.height)
            }
        }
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
