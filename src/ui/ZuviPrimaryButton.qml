import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The account pages' main action, as wide as its space. Enabled only with a
// `pressAction` and while not `loading`; a spinner stands for the label while
// loading. Gradient and shadows in the classic look, a solid fill when flat.
T.Button {
    id: control
    property string label: ""
    property var pressAction: null
    property bool loading: false
    property string iconName: ""
    readonly property bool active: control.pressAction !== null && control.pressAction !== undefined && !control.loading

    implicitWidth: 320
    implicitHeight: 52
    enabled: control.active
    padding: 0
    text: control.label
    Accessible.name: control.label
    // A reader's press goes where a tap goes.
    Accessible.onPressAction: control.runAction()
    onClicked: control.runAction()

    function runAction() {
        if (!control.active)
            return
        const action = control.pressAction
        action()
    }

    contentItem: Item {
        BusyIndicator {
            objectName: "primary-button-spinner"
            anchors.centerIn: parent
            visible: control.loading
            running: control.loading
            size: 20
            stroke: 2.4
            color: Theme.onPrimary
        }
        Row {
            objectName: "primary-button-label"
            anchors.centerIn: parent
            visible: !control.loading
            spacing: 6
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                color: Theme.flat && !control.enabled ? Theme.withAlpha(Theme.onPrimary, 0.8) : Theme.onPrimary
                font.pixelSize: Theme.flat ? 15 : 15.5
                font.weight: Theme.flat ? Font.DemiBold : Font.Bold
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: !Theme.flat && control.iconName !== ""
                name: control.iconName
                size: 18
                color: Theme.onPrimary
            }
        }
    }

    background: Item {
        SoftShadow {
            objectName: "primary-button-shadow"
            visible: !Theme.flat && control.enabled
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: -6
            glowRadius: 11
            spread: 0
            cornerRadius: Theme.radiusButton + glowRadius
            color: Theme.withAlpha(Theme.primary, 0.35)
        }
        SoftShadow {
            visible: !Theme.flat && control.enabled
            anchors.fill: parent
            anchors.margins: 6
            glowRadius: 13
            spread: 0
            cornerRadius: Math.max(0, Theme.radiusButton - 6) + glowRadius
            color: Theme.withAlpha(Theme.primary2, 0.28)
        }
        Rectangle {
            objectName: "primary-button-fill"
            anchors.fill: parent
            radius: Theme.radiusButton
            readonly property real fillAlpha: control.enabled ? 1 : (Theme.flat ? 0.4 : 0.35)
            color: Theme.withAlpha(Theme.primary, fillAlpha)
            gradient: Theme.flat ? null : sideGradient

            // Held by a property: an id would make the deferred background immediate.
            readonly property Gradient sideGradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop {
                    position: 0
                    color: Theme.withAlpha(Theme.primary, control.enabled ? 1 : 0.35)
                }
                GradientStop {
                    position: 1
                    color: Theme.withAlpha(Theme.primary2, control.enabled ? 1 : 0.35)
                }
            }
        }
        // A light wash while pressed.
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusButton
            color: Theme.withAlpha(Theme.onPrimary, 0.12)
            visible: control.down
        }
    }
}
