import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The default look's switch, in the skin theme's switch colours where the
// skin has a theme.
T.Switch {
    id: control
    implicitWidth: 52
    implicitHeight: 32
    padding: 0
    readonly property bool themed: Theme.themed
    // The label is not drawn: `text` names the switch for assistive
    // technology.
    Accessible.name: control.text
    Accessible.checkable: true
    Accessible.checked: control.checked
    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        radius: 16
        color: control.themed
               ? (control.enabled ? (control.checked ? Theme.switchStyle.trackOn : Theme.switchStyle.trackOff)
                                  : (control.checked ? Theme.switchStyle.trackOnDisabled
                                                     : Theme.switchStyle.trackOffDisabled))
               : (control.checked ? control.BrandHomeScope.primary : Theme.withAlpha(Theme.textPrimary, 0.12))
        border.width: control.checked || control.themed ? 0 : 2
        border.color: Theme.textSecondary
        Rectangle {
            // A glyph on the thumb keeps it at full size when off.
            width: control.checked || (control.themed && Theme.switchStyle.fullSizeThumb) ? 24 : 16
            height: width
            radius: width / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 4 : (width > 16 ? 4 : 8)
            color: control.themed
                   ? (control.enabled ? Theme.switchStyle.thumb : Theme.switchStyle.thumbDisabled)
                   : (control.checked ? control.BrandHomeScope.onPrimary : Theme.textSecondary)
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }
}
