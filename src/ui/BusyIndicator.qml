import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Kestivo.Ui

// A small spinning arc.
T.BusyIndicator {
    id: control
    property real size: 14
    property real stroke: 2
    property color color: Theme.textSecondary

    implicitWidth: control.size
    implicitHeight: control.size
    padding: 0

    contentItem: Shape {
        implicitWidth: control.size
        implicitHeight: control.size
        visible: control.running
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: control.running && control.visible
        }
        ShapePath {
            strokeColor: control.color
            strokeWidth: control.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: control.size / 2
                centerY: control.size / 2
                radiusX: (control.size - control.stroke) / 2
                radiusY: (control.size - control.stroke) / 2
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
