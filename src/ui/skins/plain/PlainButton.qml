import QtQuick
import Kestivo.Ui

// The plain sign-in button: 48 high, `primary` with `onPrimary` text, a
// spinner while loading; faded to 0.4 only when it cannot be pressed.
Item {
    id: button
    property LoginAction action
    readonly property bool loading: button.action ? button.action.loading : false
    readonly property bool pressable: button.action ? button.action.pressable && !button.loading : false

    implicitHeight: 48
    Accessible.role: Accessible.Button
    Accessible.name: button.action ? button.action.label : ""
    Accessible.focusable: true
    Accessible.onPressAction: if (button.pressable) button.action.pressed()

    Rectangle {
        objectName: "plain-button-fill"
        anchors.fill: parent
        radius: Theme.radiusButton
        color: Theme.withAlpha(Theme.primary, PlainKit.buttonFillOpacity(button.pressable, button.loading))
    }
    BusyIndicator {
        objectName: "plain-button-spinner"
        anchors.centerIn: parent
        visible: button.loading
        running: button.loading
        size: 20
        stroke: 2.4
        color: Theme.onPrimary
    }
    Text {
        objectName: "plain-button-label"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 24)
        visible: !button.loading
        text: button.action ? button.action.label : ""
        textFormat: Text.PlainText
        color: Theme.onPrimary
        font.pixelSize: Math.round(16 * TextScale.factor)
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
    TapHandler {
        onTapped: if (button.pressable) button.action.pressed()
    }
}
