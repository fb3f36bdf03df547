import QtQuick
import Parlune.Onboarding

// One cap of the illustrated keyboard; a selected cap glows and a light band travels along its
// outline, `sweeps` times from each selection or showing (for ever by default).
Item {
    id: root
    property var def: ({ id: "", render: "empty", label: "", sub: "", width: 1 }) // {id, render, label, sub, width}
    property real unit: 32
    property bool selected: false
    property int sweeps: Animation.Infinite
    signal tapped()

    property real wavePhase: 0
    readonly property color textColor: selected ? PLKeyColors.textSelected : PLKeyColors.text

    objectName: "keyCap_" + def.id
    width: def.width * unit
    height: unit

    // The glow: shapes widening around the cap, softest outside (no blur on the software renderer).
    Repeater {
        model: root.selected ? [{ spread: 9, color: PLKeyColors.haloOuter, opacity: 0.22 },
                                { spread: 4, color: PLKeyColors.haloMid, opacity: 0.35 },
                                { spread: 1.5, color: PLKeyColors.haloInner, opacity: 0.5 }] : []
        Rectangle {
            anchors.fill: parent
            anchors.margins: -modelData.spread
            radius: 9 + modelData.spread
            color: modelData.color
            opacity: modelData.opacity
        }
    }

    Rectangle {
        id: cap
        objectName: "capFill"
        anchors.fill: parent
        radius: 9
        gradient: Gradient {
            GradientStop { position: 0; color: root.selected ? PLKeyColors.selectedTop : PLKeyColors.unselectedTop }
            GradientStop { position: 1; color: root.selected ? PLKeyColors.selectedBottom : PLKeyColors.unselectedBottom }
        }
        border.width: 0.75
        border.color: root.selected ? PLKeyColors.borderSelected : PLKeyColors.border
    }

    Canvas {
        id: wave
        objectName: "waveOutline"
        anchors.fill: parent
        visible: root.selected
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const w = width, h = height, r = 9, inset = 1.25;
            const start = (3 * root.wavePhase - 1) * w, end = 3 * root.wavePhase * w;
            const band = ctx.createLinearGradient(start, 0, end, 0);
            const c = PLKeyColors.wave;
            band.addColorStop(0, Qt.rgba(c.r, c.g, c.b, 0));
            band.addColorStop(0.4, c);
            band.addColorStop(0.6, c);
            band.addColorStop(1, Qt.rgba(c.r, c.g, c.b, 0));
            ctx.strokeStyle = band;
            ctx.lineWidth = 2.5;
            ctx.beginPath();
            ctx.roundedRect(inset, inset, w - 2 * inset, h - 2 * inset, r - inset, r - inset);
            ctx.stroke();
        }
    }
    onWavePhaseChanged: if (selected) wave.requestPaint()

    // The band travels only while someone can see it: a hidden window (the dashboard's home tab
    // behind a closed notch) would otherwise wake the app at every frame.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    readonly property bool shows: selected && onScreen
    // After `sweeps` rounds the band rests, until the cap is selected or shown again.
    property bool rested: false
    readonly property bool sweeping: shows && !rested
    NumberAnimation {
        id: sweep
        target: root
        property: "wavePhase"
        from: 0
        to: 1
        duration: 3000
        loops: Animation.Infinite
    }
    Timer {
        id: rest
        interval: root.sweeps * sweep.duration
        onTriggered: root.rested = true
    }
    onShowsChanged: {
        rested = false
        if (shows && sweeps !== Animation.Infinite)
            rest.restart()
        else
            rest.stop()
    }
    onSweepingChanged: {
        if (sweeping) {
            sweep.restart()
        } else {
            sweep.stop()
            wavePhase = 0
        }
    }
    Component.onCompleted: {
        if (shows && sweeps !== Animation.Infinite)
            rest.restart()
        if (sweeping)
            sweep.start()
    }

    readonly property real pad: 0.1 * unit

    // Legends by render kind.
    PLText {
        visible: root.def.render === "letter"
        anchors.centerIn: parent
        text: root.def.label
        px: 0.46 * root.unit
        weight: Font.Medium
        color: root.textColor
    }
    Column {
        visible: root.def.render === "number" || root.def.render === "partial"
        anchors.centerIn: parent
        spacing: 0
        PLText {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.def.sub.length > 0
            text: root.def.sub
            px: (root.def.render === "number" ? 0.28 : 0.3) * root.unit
            color: PLKeyColors.textMuted
        }
        PLText {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.def.label.length > 0
            text: root.def.label
            px: (root.def.render === "number" ? 0.36 : 0.3) * root.unit
            color: root.textColor
        }
    }
    Item {
        visible: root.def.render === "modifier"
        anchors.fill: parent
        anchors.margins: root.pad
        PLText {
            anchors.left: parent.left
            anchors.top: parent.top
            text: root.def.sub
            px: 0.34 * root.unit
            color: PLKeyColors.textMuted
        }
        PLText {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            text: root.def.label
            px: 0.28 * root.unit
            color: root.textColor
        }
    }
    PLText {
        visible: root.def.render === "fn"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: root.pad
        text: root.def.label
        px: 0.28 * root.unit
        color: PLKeyColors.textMuted
    }

    TapHandler {
        onTapped: if (root.def.render !== "empty") root.tapped()
    }
}
