import QtQuick
import Kestivo.Ui

// The sign-in button: the system blue, 50 high. Loading shows a spinner on
// full-strength blue; an action that cannot be pressed shows its label on
// the blue at 40 %. Neither takes a press.
Rectangle {
    id: button
    property LoginAction action
    readonly property bool loading: button.action ? button.action.loading : false
    readonly property bool enabled_: button.action ? button.action.pressable && !button.loading : false

    implicitHeight: 50
    radius: Theme.radiusButton
    color: button.enabled_ || button.loading ? Theme.primary : Theme.withAlpha(Theme.primary, 0.4)
    Accessible.role: Accessible.Button
    Accessible.name: button.action ? button.action.label : ""
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled_) button.action.pressed()

    BusyIndicator {
        anchors.centerIn: parent
        visible: button.loading
        running: button.loading
        size: 20
        color: Theme.onPrimary
    }
    Text {
        anchors.centerIn: parent
        visible: !button.loading
        textFormat: Text.PlainText
        text: button.action ? button.action.label : ""
        color: Theme.onPrimary
        font.pixelSize: Math.round(17 * TextScale.factor)
        font.weight: Font.DemiBold
        font.letterSpacing: -0.4
    }
    TapHandler {
        enabled: button.enabled_
        onTapped: button.action.pressed()
    }
}
