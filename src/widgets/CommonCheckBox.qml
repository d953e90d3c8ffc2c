import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// A round check box; `toggledTo` reports each toggle with the new value.
T.CheckBox {
    id: box
    property bool value: false
    signal toggledTo(bool value)

    checked: box.value
    implicitWidth: 24
    implicitHeight: 24
    padding: 0
    // The label is not drawn: `text` names the box for assistive technology.
    Accessible.name: box.text
    onClicked: box.toggledTo(box.checked)

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: (box.width - width) / 2
        y: (box.height - height) / 2
        // A skin's theme squares the box and thins its side.
        radius: Theme.themed ? Theme.checkbox.radius : width / 2
        color: box.checked ? (Theme.themed ? Theme.checkbox.fill : Theme.primary) : "transparent"
        border.width: box.checked ? 0 : (Theme.themed ? Theme.checkbox.sideWidth : 2)
        border.color: Theme.themed ? Theme.checkbox.side : Theme.textSecondary
        AppIcon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            size: 14
            color: Theme.themed ? Theme.checkbox.check : Theme.onPrimary
        }
    }
}
