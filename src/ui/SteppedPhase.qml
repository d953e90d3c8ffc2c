import QtQuick

// A phase for a slow, endless pulse, stepped on a timer: `steps` steps a
// cycle of `period` ms, from 0 up to 1 (and back to 0 with `returns`).
// A running animation has the window draw every frame the display offers
// (60 a second, each a repaint under a software renderer) for a pulse that
// moves a few pixels a cycle; stepping draws a frame only per step. The
// owner runs it only while it can be seen; stopped, it rests at 0.
Timer {
    id: stepper
    property int steps: 12
    property int period: 2400
    property bool returns: false
    property int step: 0
    readonly property real phase: !stepper.returns ? stepper.step / stepper.steps
        : 2 * Math.min(stepper.step, stepper.steps - stepper.step) / stepper.steps

    interval: Math.round(stepper.period / stepper.steps)
    repeat: true
    onRunningChanged: if (!stepper.running) stepper.step = 0
    onTriggered: stepper.step = (stepper.step + 1) % stepper.steps
}
