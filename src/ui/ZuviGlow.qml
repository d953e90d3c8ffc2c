import QtQuick
import QtQuick.Shapes
import Kestivo.Ui

// A soft round light: the colour at `opacity` in the centre fading to
// nothing at the rim.
Shape {
    id: glow
    property color color: Theme.primary
    property real size: 200
    property real glowOpacity: 1

    width: glow.size
    height: glow.size
    antialiasing: true

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: 0
        fillGradient: RadialGradient {
            centerX: glow.size / 2
            centerY: glow.size / 2
            centerRadius: glow.size / 2
            focalX: glow.size / 2
            focalY: glow.size / 2
            GradientStop {
                position: 0
                color: Theme.withAlpha(glow.color, glow.glowOpacity)
            }
            GradientStop {
                position: 1
                color: Theme.withAlpha(glow.color, 0)
            }
        }
        PathAngleArc {
            centerX: glow.size / 2
            centerY: glow.size / 2
            radiusX: glow.size / 2
            radiusY: glow.size / 2
            startAngle: 0
            sweepAngle: 360
        }
    }
}
