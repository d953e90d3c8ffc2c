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
        radius: width / 2
        color: box.checked ? Theme.primary : "transparent"
        border.width: box.checked ? 0 : 2
        border.color: Theme.textSecondary
        AppIcon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            size: 14
            color: Theme.onPrimary
        }
    }
}
