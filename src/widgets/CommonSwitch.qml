import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The default look's switch.
T.Switch {
    id: control
    implicitWidth: 52
    implicitHeight: 32
    padding: 0
    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        radius: 16
        color: control.checked ? control.BrandHomeScope.primary : Theme.withAlpha(Theme.textPrimary, 0.12)
        border.width: control.checked ? 0 : 2
        border.color: Theme.textSecondary
        Rectangle {
            width: control.checked ? 24 : 16
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : 8
            color: control.checked ? control.BrandHomeScope.onPrimary : Theme.textSecondary
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }
}
