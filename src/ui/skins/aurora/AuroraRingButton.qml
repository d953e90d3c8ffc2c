import QtQuick
import QtQuick.Shapes
import Kestivo.Ui

// The aurora connect control: a halo and an accent ring while the
// connection is on (breathing, connecting included), a grey ring while off,
// and a dark core with the padlock and the state's label (a spinner while
// not ready). A tap goes to the connect toggle.
Item {
    id: ring
    property connectVisual visual
    property real size: 280
    readonly property real core: 0.71 * ring.size
    readonly property bool on: ring.visual.on
    readonly property color content: ring.on ? Theme.primary : "white"
    // Whether the page holding the ring can be seen (not another tab or
    // page): the halo rests while it cannot.
    property bool seen: true
    readonly property real pulse: breath.phase
    signal tapped()

    width: ring.size
    height: ring.size

    // The halo's glow rises and falls in 5.2 s, in steps too small to see
    // (under 2 % of alpha each); it rests once the connection is off.
    SteppedPhase {
        id: breath
        objectName: "ring-pulse"
        steps: 16
        period: 5200
        returns: true
        // Not on another tab or page, nor in a hidden or minimised window,
        // where nobody sees it.
        running: AuroraLook.ringPulses(ring.on) && ring.seen && ring.Window.visibility !== Window.Hidden
                 && ring.Window.visibility !== Window.Minimized
    }

    Shape {
        objectName: "ring-halo"
        anchors.fill: parent
        visible: ring.on
        antialiasing: true
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: RadialGradient {
                centerX: ring.size / 2
                centerY: ring.size / 2
                centerRadius: ring.size / 2
                focalX: ring.size / 2
                focalY: ring.size / 2
                GradientStop { position: 0.7; color: Theme.withAlpha(Theme.primary, 0.30 + 0.14 * ring.pulse) }
                GradientStop { position: 1; color: Theme.withAlpha(Theme.primary, 0) }
            }
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.size / 2
                radiusY: ring.size / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    // The band's shadow: a blur of 0.1 of the size around its edge, a
    // little below it.
    SoftShadow {
        readonly property real blur: 0.1 * ring.size
        anchors.centerIn: band
        anchors.verticalCenterOffset: 0.04 * ring.size
        width: band.width - blur
        height: width
        glowRadius: blur
        cornerRadius: width / 2 + blur
        color: Theme.withAlpha("black", 0.55)
    }
    Shape {
        id: band
        objectName: "ring-band"
        anchors.centerIn: parent
        width: 0.88 * ring.size
        height: width
        antialiasing: true
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: band.width
                y2: band.height
                GradientStop { position: 0; color: ring.on ? AuroraLook.blend(Theme.primary, 0.10) : "#ff3a4046" }
                GradientStop { position: 1; color: ring.on ? AuroraLook.blend(Theme.primary, -0.35) : "#ff1e2327" }
            }
            PathAngleArc {
                centerX: band.width / 2
                centerY: band.width / 2
                radiusX: band.width / 2
                radiusY: band.width / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        id: coreFill
        objectName: "ring-core"
        anchors.centerIn: parent
        width: ring.core
        height: ring.core
        antialiasing: true
        ShapePath {
            strokeWidth: 2
            strokeColor: Theme.withAlpha("black", 0.6)
            fillGradient: RadialGradient {
                centerX: ring.core / 2
                centerY: ring.core / 2
                centerRadius: ring.core / 2
                focalX: ring.core / 2
                focalY: ring.core / 2
                GradientStop { position: 0; color: "#ff14181b" }
                GradientStop { position: 1; color: "#ff0b0d0f" }
            }
            PathAngleArc {
                centerX: ring.core / 2
                centerY: ring.core / 2
                radiusX: ring.core / 2 - 1
                radiusY: ring.core / 2 - 1
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    BusyIndicator {
        objectName: "ring-spinner"
        anchors.centerIn: parent
        visible: ring.visual.busy
        running: ring.visual.busy
        size: 0.26 * ring.core
        stroke: 3
        color: Theme.primary
    }
    Column {
        anchors.centerIn: parent
        visible: !ring.visual.busy
        spacing: 0.05 * ring.core
        AppIcon {
            objectName: "ring-lock"
            anchors.horizontalCenter: parent.horizontalCenter
            name: ring.on ? "lock_rounded" : "lock_open_rounded"
            size: 0.24 * ring.core
            color: ring.content
        }
        Text {
            id: ringLabel
            objectName: "ring-label"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 0.8 * ring.core
            textFormat: Text.PlainText
            text: SkinTexts.text(OrbSkin.labelKey(ring.visual.on, ring.visual.pending), SkinTexts.revision)
            color: ring.content
            font.pixelSize: AuroraLook.labelSize(ring.core)
            font.weight: Font.Bold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
    }
    RoundTapArea {
        anchors.centerIn: parent
        diameter: ring.core
        active: ring.visual.tappable && !ring.visual.busy
        label: ringLabel.text
        onTapped: ring.tapped()
    }
}
