import QtQuick
import QtQuick.Shapes
import Kestivo.Ui

// The orb: a halo that breathes while the connection is settled, a ring,
// and the gradient core with the power glyph and the state's label (a
// spinner while not ready). A tap goes to the connect toggle.
Item {
    id: orb
    property connectVisual visual
    property real size: 200
    property bool dark: Theme.dark
    readonly property real core: 0.62 * orb.size
    readonly property color first: OrbSkin.first(orb.visual.on, orb.visual.pending, Theme.revision)
    readonly property color second: OrbSkin.second(orb.visual.on, orb.visual.pending, Theme.revision)
    readonly property color content: OrbSkin.content(orb.visual.on, orb.visual.pending, Theme.revision)
    readonly property bool breathing: OrbSkin.pulse(orb.visual.on, orb.visual.pending)
    // Whether the page holding the orb can be seen (not another tab or
    // page): the halo rests while it cannot.
    property bool seen: true
    readonly property real pulse: breath.phase
    signal tapped()

    width: orb.size
    height: orb.size

    // Out and back in 4.8 s, a whole pixel of the halo's width a step at
    // the usual size. Leaving the settled state snaps the halo back at once.
    SteppedPhase {
        id: breath
        objectName: "orb-pulse"
        steps: 16
        period: 4800
        returns: true
        // Not on another tab or page, nor in a hidden or minimised window,
        // where nobody sees it.
        running: orb.breathing && orb.seen && orb.Window.visibility !== Window.Hidden
                 && orb.Window.visibility !== Window.Minimized
    }

    Item {
        id: halo
        objectName: "orb-halo"
        anchors.centerIn: parent
        readonly property real alpha: orb.breathing ? 0.30 + 0.12 * orb.pulse : 0.16
        width: (0.98 + 0.04 * orb.pulse) * orb.size
        height: width
        Shape {
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                strokeColor: "transparent"
                strokeWidth: 0
                fillGradient: RadialGradient {
                    centerX: halo.width / 2
                    centerY: halo.width / 2
                    centerRadius: halo.width / 2
                    focalX: halo.width / 2
                    focalY: halo.width / 2
                    GradientStop { position: 0.55; color: Theme.withAlpha(orb.first, halo.alpha) }
                    GradientStop { position: 1; color: Theme.withAlpha(orb.first, 0) }
                }
                PathAngleArc {
                    centerX: halo.width / 2
                    centerY: halo.width / 2
                    radiusX: halo.width / 2
                    radiusY: halo.width / 2
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 0.78 * orb.size
        height: width
        radius: width / 2
        color: Theme.withAlpha("white", orb.dark ? 0.06 : 0.70)
        border.width: 1.4
        border.color: Theme.withAlpha(orb.first, 0.45)
    }
    // The core's shadow: a blur of 0.1 of the size around its edge, a
    // little below it.
    SoftShadow {
        readonly property real blur: 0.1 * orb.size
        anchors.centerIn: coreFill
        anchors.verticalCenterOffset: 0.02 * orb.size
        width: coreFill.width - blur
        height: width
        glowRadius: blur
        cornerRadius: width / 2 + blur
        color: Theme.withAlpha(orb.second, 0.4)
    }
    Shape {
        id: coreFill
        objectName: "orb-core"
        anchors.centerIn: parent
        width: orb.core
        height: orb.core
        antialiasing: true
        readonly property real borderWidth: OrbSkin.coreBorder(orb.visual.on, orb.visual.pending, orb.dark,
                                                                Theme.revision) ? 1.5 : 0
        ShapePath {
            strokeWidth: coreFill.borderWidth
            strokeColor: coreFill.borderWidth > 0 ? Theme.withAlpha(orb.dark ? "white" : "#ff1b2140", 0.45)
                                                  : "transparent"
            // From the top left to the bottom right.
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: orb.core
                y2: orb.core
                GradientStop { position: 0; color: orb.first }
                GradientStop { position: 1; color: orb.second }
            }
            PathAngleArc {
                centerX: orb.core / 2
                centerY: orb.core / 2
                radiusX: orb.core / 2 - coreFill.borderWidth / 2
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    BusyIndicator {
        objectName: "orb-spinner"
        anchors.centerIn: parent
        visible: orb.visual.busy
        running: orb.visual.busy
        size: 0.28 * orb.core
        stroke: 3
        color: orb.content
    }
    Column {
        anchors.centerIn: parent
        visible: !orb.visual.busy
        spacing: 0.03 * orb.core
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "power_settings_new_rounded"
            size: 0.34 * orb.core
            color: orb.content
        }
        Text {
            id: orbLabel
            objectName: "orb-label"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 0.8 * orb.core
            textFormat: Text.PlainText
            text: SkinTexts.text(OrbSkin.labelKey(orb.visual.on, orb.visual.pending), SkinTexts.revision)
            color: orb.content
            font.pixelSize: OrbSkin.labelSize(orb.core)
            font.weight: Font.Bold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
    }
    RoundTapArea {
        objectName: "orb-tap"
        anchors.centerIn: parent
        diameter: orb.core
        active: orb.visual.tappable && !orb.visual.busy
        label: orbLabel.text
        onTapped: orb.tapped()
    }
}
