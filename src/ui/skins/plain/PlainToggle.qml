import QtQuick
import Kestivo.Ui

// The plain switch in the theme's colours. It shows `checked` and reports a
// flip with `toggled(value)`; without a handler (`interactive: false`) it
// is drawn disabled.
Item {
    id: toggle
    property bool checked: false
    property bool interactive: true
    /// What the switch turns on and off, for assistive technology (not drawn).
    property string text: ""
    signal toggled(bool value)

    implicitWidth: 44
    implicitHeight: 24
    Accessible.role: Accessible.CheckBox
    Accessible.name: toggle.text
    Accessible.checkable: true
    Accessible.checked: toggle.checked
    Accessible.focusable: toggle.interactive
    Accessible.onPressAction: if (toggle.interactive) toggle.toggled(!toggle.checked)
    Accessible.onToggleAction: if (toggle.interactive) toggle.toggled(!toggle.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.interactive
               ? (toggle.checked ? Theme.switchStyle.trackOn : Theme.switchStyle.trackOff)
               : (toggle.checked ? Theme.switchStyle.trackOnDisabled : Theme.switchStyle.trackOffDisabled)
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Rectangle {
        width: 20
        height: 20
        radius: 10
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: toggle.interactive ? Theme.switchStyle.thumb : Theme.switchStyle.thumbDisabled
        Behavior on x { NumberAnimation { duration: 150 } }
    }
    TapHandler {
        enabled: toggle.interactive
        onTapped: toggle.toggled(!toggle.checked)
    }
}
