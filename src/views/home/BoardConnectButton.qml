import QtQuick
import Kestivo.Ui
import Kestivo

// The round power button of the classic home: rings grow around it while on;
// a filled brand disc when on, a pale one when off; a spinner instead of the
// power symbol, dimmed and untappable, while it cannot connect yet.
Item {
    id: button
    required property BoardConnectButtonModel model
    property real size: 200
    // Whether the page holding the button can be seen (not another tab or
    // page): the rings rest while it cannot.
    property bool seen: true
    readonly property bool ready: button.model.ready
    readonly property color ink: button.model.on ? Theme.onPrimary : Theme.primary

    implicitWidth: button.size
    implicitHeight: button.size

    RipplePainter {
        id: ripple
        objectName: "connect-ripple"
        anchors.fill: parent
        visible: button.model.on
        color: Theme.primary
        minRadius: 0.43 * button.size
        maxRadius: 0.5 * button.size
        // Each ring grows a pixel a step at the usual size: 12 steps in
        // the 2.6 s a ring takes from the button to its fade.
        progress: rippleStep.phase
        SteppedPhase {
            id: rippleStep
            objectName: "connect-ripple-step"
            steps: 12
            period: 2600
            // Not on another tab or page, nor in a hidden or minimised
            // window, where nobody sees it.
            running: button.model.on && button.seen && button.Window.visibility !== Window.Hidden
                     && button.Window.visibility !== Window.Minimized
        }
    }
    Item {
        id: control
        objectName: "connect-button"
        anchors.centerIn: parent
        width: 0.86 * button.size
        height: width
        opacity: button.ready ? 1 : 0.55
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: SkinTexts.text(button.model.on ? "uiDisconnect" : "uiConnect", SkinTexts.revision)
        Accessible.focusable: true
        Accessible.onPressAction: if (button.ready) button.model.press()
        Keys.onSpacePressed: button.model.press()
        Keys.onReturnPressed: button.model.press()

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: button.model.on ? 3 : 4
            border.color: Theme.withAlpha(Theme.primary, button.model.on ? 1 : 0.7)
            Behavior on border.width { NumberAnimation { duration: 350 } }
        }
        Canvas {
            id: disc
            anchors.centerIn: parent
            width: 0.66 * button.size
            height: width
            property bool on: button.model.on
            property bool dark: Theme.dark
            property int revision: Theme.revision
            onOnChanged: requestPaint()
            onDarkChanged: requestPaint()
            onRevisionChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = width / 2
                const g = ctx.createRadialGradient(r, r, 0, r, r, r)
                const stops = disc.on ? [Theme.primary, Theme.primary2]
                                      : button.model.discColors(Theme.dark, Theme.primary, Theme.primary2)
                for (let i = 0; i < stops.length; ++i)
                    g.addColorStop(stops.length === 1 ? 0 : i / (stops.length - 1), stops[i])
                ctx.fillStyle = g
                ctx.beginPath()
                ctx.arc(r, r, r, 0, 2 * Math.PI)
                ctx.fill()
            }
        }
        AppIcon {
            anchors.centerIn: parent
            visible: button.ready
            name: "power_settings_new"
            size: 0.22 * button.size
            color: button.ink
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !button.ready
            running: !button.ready
            size: 0.18 * button.size
            color: button.ink
        }
        TapHandler {
            enabled: button.ready
            onTapped: button.model.press()
        }
    }
}
