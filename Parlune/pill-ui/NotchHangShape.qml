import QtQuick
import QtQuick.Shapes

// The notch's silhouette: it hangs from the top edge, its top corners flaring outwards in concave
// curves of `topCornerRadius`, its bottom corners rounded with `bottomCornerRadius`. Fill and
// hairline use this one path, so the hairline lies exactly on the filled outline.
Shape {
    id: root

    property real topCornerRadius: 6
    property real bottomCornerRadius: 14
    property color fillColor: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: -1

    preferredRendererType: Shape.SoftwareRenderer
    antialiasing: true

    ShapePath {
        readonly property real t: root.topCornerRadius
        readonly property real b: root.bottomCornerRadius
        readonly property real w: root.width
        readonly property real h: root.height

        fillColor: root.fillColor
        strokeColor: root.strokeColor
        strokeWidth: root.strokeWidth
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        fillRule: ShapePath.WindingFill

        startX: 0
        startY: 0
        PathQuad { x: t; y: t; controlX: t; controlY: 0 }
        PathLine { x: t; y: h - b }
        PathQuad { x: t + b; y: h; controlX: t; controlY: h }
        PathLine { x: w - t - b; y: h }
        PathQuad { x: w - t; y: h - b; controlX: w - t; controlY: h }
        PathLine { x: w - t; y: t }
        PathQuad { x: w; y: 0; controlX: w - t; controlY: 0 }
        PathLine { x: 0; y: 0 }
    }
}
