import QtQuick
import Kestivo.Ui

// The iOS switch: green track when on. It shows `checked` and reports a
// flip with `toggled(value)`; without a handler (`interactive: false`) it
// is drawn disabled.
Item {
    id: toggle
    property bool checked: false
    property bool interactive: true
    /// What the switch turns on and off, for assistive technology (not drawn).
    property string text: ""
    signal toggled(bool value)

    implicitWidth: 51
    implicitHeight: 31
    Accessible.role: Accessible.CheckBox
    Accessible.name: toggle.text
    Accessible.checkable: true
    Accessible.checked: toggle.checked
    Accessible.focusable: toggle.interactive
    Accessible.onPressAction: if (toggle.interactive) toggle.toggled(!toggle.checked)
    Accessible.onToggleAction: if (toggle.interactive) toggle.toggled(!toggle.checked)
    opacity: toggle.interactive ? 1 : 0.4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? Theme.success : (Theme.dark ? "#ff39393d" : "#ffe9e9ea")
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Rectangle {
        width: 27
        height: 27
        radius: 13.5
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: "white"
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }
    // Takes the press, so a row around the switch does not see the tap too.
    MouseArea {
        anchors.fill: parent
        enabled: toggle.interactive
        onClicked: toggle.toggled(!toggle.checked)
    }
}
