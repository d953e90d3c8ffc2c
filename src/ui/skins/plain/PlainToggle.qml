import QtQuick
import Kestivo.Ui

// The plain switch in the theme's colours. It shows `checked` and reports a
// flip with `toggled(value)`; without a handler (`interactive: false`) it
// is drawn disabled.
Item {
    id: toggle
    property bool checked: false
    property bool interactive: true
    signal toggled(bool value)

    implicitWidth: 44
    implicitHeight: 24
    opacity: toggle.interactive ? 1 : 0.4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? Theme.primary : Theme.borderStrong
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Rectangle {
        width: 20
        height: 20
        radius: 10
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: "white"
        Behavior on x { NumberAnimation { duration: 150 } }
    }
    TapHandler {
        enabled: toggle.interactive
        onTapped: toggle.toggled(!toggle.checked)
    }
}
