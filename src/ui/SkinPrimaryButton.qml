import QtQuick
import Kestivo.Ui

// The gradient sign-in button of the aurora, brand and orb sign-in pages:
// 54 high, a spinner while loading, drawn at 0.55 when it cannot be
// pressed; taps do nothing while loading.
Item {
    id: button
    property LoginAction action
    property list<color> colors: [Theme.primary, Theme.primary2]
    property color foreground: Theme.onPrimary
    readonly property bool loading: button.action ? button.action.loading : false
    readonly property bool pressable: button.action ? button.action.pressable : false

    implicitHeight: 54
    opacity: SkinViews.primaryButtonOpacity(button.pressable, button.loading)
    Accessible.role: Accessible.Button
    Accessible.name: button.action ? button.action.label : ""
    Accessible.focusable: true
    Accessible.onPressAction: if (button.pressable && !button.loading) button.action.pressed()

    SoftShadow {
        anchors.fill: fill
        anchors.topMargin: 10 + 6
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        glowRadius: 10
        cornerRadius: 16 + glowRadius
        color: Theme.withAlpha(button.colors.length > 0 ? button.colors[button.colors.length - 1] : "black", 0.22)
    }
    Rectangle {
        id: fill
        anchors.fill: parent
        radius: 16
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.colors.length > 0 ? button.colors[0] : "transparent" }
            GradientStop {
                position: 1
                color: button.colors.length > 0 ? button.colors[button.colors.length - 1] : "transparent"
            }
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: button.loading
        running: button.loading
        size: 22
        stroke: 2.5
        color: button.foreground
    }
    Text {
        anchors.centerIn: parent
        visible: !button.loading
        textFormat: Text.PlainText
        text: button.action ? button.action.label : ""
        color: button.foreground
        font.pixelSize: Math.round(16 * TextScale.factor)
        font.weight: Font.Bold
    }
    TapHandler {
        enabled: button.pressable && !button.loading
        onTapped: button.action.pressed()
    }
}
