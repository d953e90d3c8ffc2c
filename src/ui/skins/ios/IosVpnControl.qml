import QtQuick
import Kestivo.Ui

// The end of the VPN row: while the control cannot be used, a spinner
// alone; otherwise the switch, with a spinner before it while a connect or
// disconnect is under way.
Item {
    id: control
    property bool busy: false
    property bool pending: false
    property bool on: false
    /// The switch's name for assistive technology.
    property string text: ""
    signal toggled()

    implicitWidth: control.busy ? 20 + 28 : row.implicitWidth
    implicitHeight: control.busy ? 20 : row.implicitHeight

    BusyIndicator {
        objectName: "ios-vpn-busy"
        anchors.centerIn: parent
        visible: control.busy
        running: control.busy
        size: 20
    }
    Row {
        id: row
        visible: !control.busy
        spacing: 8
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.pending
            running: control.pending
            size: 20
        }
        IosToggle {
            objectName: "ios-vpn-switch"
            checked: control.on
            text: control.text
            onToggled: control.toggled()
        }
    }
}
