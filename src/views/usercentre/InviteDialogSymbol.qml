import QtQuick
import Kestivo.Ui

// The symbol atop the transfer and withdrawal dialogs, cross-faded in
// 300 ms: the idle icon, a spinner while submitting, a check after success.
Item {
    id: symbol
    property string phase: "input"
    property string idleIcon: "account_balance_wallet"
    property color idleColor: Theme.primary
    property color doneColor: Theme.success

    implicitWidth: 56
    implicitHeight: 56

    AppIcon {
        anchors.centerIn: parent
        name: Theme.zuviIcon(symbol.idleIcon)
        size: 48
        color: symbol.idleColor
        opacity: symbol.phase === "input" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: symbol.phase === "submitting"
        size: 40
        stroke: 3
        color: Theme.primary
        opacity: symbol.phase === "submitting" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
    AppIcon {
        objectName: "invite-dialog-done"
        anchors.centerIn: parent
        name: Theme.zuviIcon("check_circle")
        size: 52
        color: symbol.doneColor
        opacity: symbol.phase === "succeeded" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
}
