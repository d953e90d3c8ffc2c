import QtQuick
import QtQuick.Shapes
import Kestivo
import Kestivo.Ui

// The window's content while start-up prepares: the brand gradient (or the
// build's solid colour), the icon tile, the name and a running bar.
Item {
    id: splash
    objectName: "bootstrap-splash"

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            startX: 0; startY: 0
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: splash.width; y2: splash.height
                GradientStop { position: 0; color: BootstrapGate.splashStart }
                GradientStop { position: 0.5; color: BootstrapGate.splashMiddle }
                GradientStop { position: 1; color: BootstrapGate.splashEnd }
            }
            PathLine { x: splash.width; y: 0 }
            PathLine { x: splash.width; y: splash.height }
            PathLine { x: 0; y: splash.height }
            PathLine { x: 0; y: 0 }
        }
    }

    component Glow: Shape {
        id: glow
        required property color tint
        width: 260
        height: 260
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: 130; centerY: 130; centerRadius: 130
                focalX: 130; focalY: 130
                GradientStop { position: 0; color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, 0.22) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 130
            PathArc { x: 260; y: 130; radiusX: 130; radiusY: 130 }
            PathArc { x: 0; y: 130; radiusX: 130; radiusY: 130 }
        }
    }

    Glow {
        objectName: "splash-glow-top"
        visible: BootstrapGate.splashGlows
        tint: "#29C9F2"
        x: -60
        y: -80
    }
    Glow {
        objectName: "splash-glow-bottom"
        visible: BootstrapGate.splashGlows
        tint: "#7C5CFF"
        x: splash.width + 70 - width
        y: splash.height + 90 - height
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Rectangle {
            id: tile
            anchors.horizontalCenter: parent.horizontalCenter
            width: 112
            height: 112
            radius: 30
            color: Qt.rgba(BootstrapGate.splashForeground.r, BootstrapGate.splashForeground.g,
                           BootstrapGate.splashForeground.b, 0.10)
            border.color: Qt.rgba(BootstrapGate.splashForeground.r, BootstrapGate.splashForeground.g,
                                  BootstrapGate.splashForeground.b, 0.14)
            Image {
                id: icon
                objectName: "splash-icon"
                anchors.centerIn: parent
                width: 96
                height: 96
                sourceSize.width: 288
                sourceSize.height: 288
                // Shown once: nothing to keep in the image cache.
                cache: false
                fillMode: Image.PreserveAspectCrop
                source: "qrc:/desktop/assets/icon.svg"
            }
            AppIcon {
                objectName: "splash-bolt"
                anchors.centerIn: parent
                visible: icon.status === Image.Error
                name: "bolt"
                size: 56
                color: "white"
            }
        }
        Item { width: 1; height: 18 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Kestivo"
            color: BootstrapGate.splashForeground
            font.pixelSize: 22
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
        }
        Item { width: 1; height: 28 }
        Rectangle {
            id: track
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 3
            radius: 2
            clip: true
            color: Qt.rgba(BootstrapGate.splashForeground.r, BootstrapGate.splashForeground.g,
                           BootstrapGate.splashForeground.b, 0.18)
            Rectangle {
                id: bar
                width: 48
                height: parent.height
                radius: 2
                color: BootstrapGate.splashForeground
                NumberAnimation on x {
                    from: -bar.width
                    to: track.width
                    duration: 1200
                    loops: Animation.Infinite
                    running: splash.visible
                }
            }
        }
    }
}
