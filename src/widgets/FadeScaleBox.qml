import QtQuick
import Kestivo.Ui

// Shows the component at `source`; a new one fades and grows in (opacity
// over the first 30 % of 300 ms, scale 0.8 to 1 decelerating) while the old
// one fades out, both anchored at the bottom right.
Item {
    id: box
    property url source
    property bool firstIsCurrent: true
    readonly property Loader current: box.firstIsCurrent ? first : second

    implicitWidth: box.current.implicitWidth
    implicitHeight: box.current.implicitHeight
    width: implicitWidth
    height: implicitHeight

    onSourceChanged: {
        const incoming = box.firstIsCurrent ? second : first
        const outgoing = box.current
        incoming.source = box.source
        box.firstIsCurrent = !box.firstIsCurrent
        outgoing.leave()
        incoming.enter()
    }

    component Slot: Loader {
        id: slot
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        transformOrigin: Item.BottomRight
        function enter() {
            leaving.stop()
            entering.restart()
        }
        function leave() {
            entering.stop()
            leaving.restart()
        }
        ParallelAnimation {
            id: entering
            SequentialAnimation {
                NumberAnimation { target: slot; property: "opacity"; from: 0; to: 1; duration: 90 }
            }
            NumberAnimation { target: slot; property: "scale"; from: 0.8; to: 1; duration: 300; easing.type: Easing.OutQuad }
        }
        SequentialAnimation {
            id: leaving
            NumberAnimation { target: slot; property: "opacity"; from: 1; to: 0; duration: 300 }
            PropertyAction { target: slot; property: "source"; value: "" }
        }
    }

    Slot {
        id: first
    }
    Slot {
        id: second
    }
    Component.onCompleted: first.source = box.source
}
