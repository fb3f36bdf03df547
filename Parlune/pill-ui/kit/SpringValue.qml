import QtQuick
import Parlune.Ui

// A number that follows `to` on a spring, stepped once per frame while it moves.
Item {
    id: root

    property alias to: stepper.target
    property alias response: stepper.response
    property alias dampingFraction: stepper.dampingFraction
    readonly property alias value: stepper.value
    readonly property alias settled: stepper.settled
    // Follows `to` at once, without motion (where motion cannot be drawn well).
    property bool immediate: false

    // Places the value at once, without motion.
    function jump(value) {
        stepper.value = value
    }

    visible: false

    onToChanged: if (immediate) jump(to)
    onImmediateChanged: if (immediate) jump(to)

    SpringStepper {
        id: stepper
    }

    FrameAnimation {
        running: !stepper.settled
        onTriggered: stepper.step(frameTime)
    }
}
