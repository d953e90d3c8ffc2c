import QtQuick
import QtQuick.Shapes
import Kestivo.Ui

// The aurora backdrop: the page colour with the accent glowing from above
// the top centre. Children go on top.
Rectangle {
    id: backdrop
    default property alias content: layer.data
    color: Theme.bgTop
    clip: true

    Shape {
        anchors.fill: parent
        // Centred at (0, -0.62) in alignment units, radius 0.95 of the
        // shorter half-side.
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: RadialGradient {
                centerX: backdrop.width / 2
                centerY: backdrop.height / 2 * (1 - 0.62)
                centerRadius: 0.95 * Math.min(backdrop.width, backdrop.height) / 2
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: Theme.withAlpha(Theme.primary, 0.26) }
                GradientStop { position: 1; color: Theme.withAlpha(Theme.primary, 0) }
            }
            startX: 0
            startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }
    Item {
        id: layer
        anchors.fill: parent
    }
}
