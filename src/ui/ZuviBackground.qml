import QtQuick
import Kestivo.Ui

// The account pages' backdrop: a vertical gradient with two coloured glows
// in the classic look, a plain fill under a flat skin. Children go on top.
Rectangle {
    id: background
    default property alias content: contentLayer.data
    // The glows are half as strong on a light page.
    readonly property real glowStrength: Theme.dark ? 1 : 0.5

    clip: true
    color: Theme.bgTop
    gradient: Theme.flat ? null : verticalGradient

    Gradient {
        id: verticalGradient
        GradientStop {
            position: 0
            color: Theme.bgTop
        }
        GradientStop {
            position: 1
            color: Theme.bgBottom
        }
    }

    ZuviGlow {
        objectName: "background-glow-top"
        visible: !Theme.flat
        x: -120
        y: -160
        color: Theme.primary
        size: 420
        glowOpacity: 0.22 * background.glowStrength
    }
    ZuviGlow {
        objectName: "background-glow-bottom"
        visible: !Theme.flat
        x: background.width + 140 - size
        y: background.height + 180 - size
        color: Theme.primary2
        size: 460
        glowOpacity: 0.2 * background.glowStrength
    }
    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
