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

    // Places the value at once, without motion.
    function jump(value) {
        stepper.value = value
    }

    visible: false

    SpringStepper {
        id: stepper
    }

    FrameAnimation {
        running: !stepper.settled
        onTriggered: stepper.step(frameTime)
    }
}
