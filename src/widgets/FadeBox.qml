import QtQuick

// Shows the component at `source`; a new one fades in over the old one in
// 300 ms, after which the old one goes. The first is shown at once.
Item {
    id: box
    property url source
    property bool firstIsCurrent: true
    readonly property Loader current: box.firstIsCurrent ? first : second

    implicitWidth: box.current.implicitWidth
    implicitHeight: box.current.implicitHeight

    onSourceChanged: {
        const incoming = box.firstIsCurrent ? second : first
        const outgoing = box.current
        incoming.source = box.source
        incoming.z = 1
        outgoing.z = 0
        box.firstIsCurrent = !box.firstIsCurrent
        incoming.fadeIn(outgoing)
    }

    component Slot: Loader {
        id: slot
        property Loader leaving: null
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        function fadeIn(other) {
            slot.leaving = other
            fading.restart()
        }
        function dropLeaving() {
            if (slot.leaving)
                slot.leaving.source = ""
        }
        SequentialAnimation {
            id: fading
            NumberAnimation { target: slot; property: "opacity"; from: 0; to: 1; duration: 300 }
            ScriptAction { script: slot.dropLeaving() }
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
