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

    readonly property real t: topCornerRadius
    readonly property real b: bottomCornerRadius
    readonly property real w: width
    readonly property real h: height

    antialiasing: true

    ShapePath {
        fillColor: root.fillColor
        strokeColor: root.strokeColor
        strokeWidth: root.strokeWidth
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        fillRule: ShapePath.WindingFill

        startX: 0
        startY: 0
        PathQuad { x: root.t; y: root.t; controlX: root.t; controlY: 0 }
        PathLine { x: root.t; y: root.h - root.b }
        PathQuad { x: root.t + root.b; y: root.h; controlX: root.t; controlY: root.h }
        PathLine { x: root.w - root.t - root.b; y: root.h }
        PathQuad { x: root.w - root.t; y: root.h - root.b; controlX: root.w - root.t; controlY: root.h }
        PathLine { x: root.w - root.t; y: root.t }
        PathQuad { x: root.w; y: 0; controlX: root.w - root.t; controlY: 0 }
        PathLine { x: 0; y: 0 }
    }
}
