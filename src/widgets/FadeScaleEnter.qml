import QtQuick
import Kestivo

// A one-time 300 ms entrance (ease-in-out): opacity over the first 30 %,
// scale from 0.7 along a decelerating curve. Bind `progress` to opacity and
// `scale` to scale; it does not replay for a new child.
QtObject {
    id: enter
    property bool running: true
    property real value: 0
    readonly property real progress: Math.min(1, enter.value / 0.3)
    readonly property real scale: 0.7 + 0.3 * Transitions.enterScaleCurve(enter.value)

    property NumberAnimation animation: NumberAnimation {
        target: enter
        property: "value"
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.InOutCubic
    }
    Component.onCompleted: {
        if (enter.running)
            enter.animation.start()
        else
            enter.value = 1
    }
}
