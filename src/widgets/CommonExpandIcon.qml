import QtQuick
import Kestivo.Ui

// The expand chevron: half a turn when expanded, turning in 200 ms on a
// change (not on creation).
AppIcon {
    id: icon
    property bool expand: false
    property bool ready: false
    name: "expand_more"
    rotation: icon.expand ? 180 : 0
    Behavior on rotation {
        enabled: icon.ready
        NumberAnimation { duration: 200 }
    }
    Component.onCompleted: icon.ready = true
}
