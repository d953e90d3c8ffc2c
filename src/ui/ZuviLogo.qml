import QtQuick
import Kestivo.Ui

// The application's mark in a rounded box of `size`, centred in its space.
// Shadowed in the classic look; when the image is missing, a bolt on the
// primary colour.
Item {
    id: logo
    property real size: 66
    property url imageSource: "qrc:/qt/qml/Kestivo/Ui/assets/images/icon.png"
    // Half the edge gives the round form.
    property real cornerRadius: 0.26 * logo.size
    property bool shadows: !Theme.flat
    readonly property bool fallbackShown: !image.ready

    implicitWidth: logo.size
    implicitHeight: logo.size

    Item {
        width: logo.size
        height: logo.size
        anchors.centerIn: parent

        SoftShadow {
            objectName: "logo-shadow"
            visible: logo.shadows
            anchors.fill: parent
            anchors.topMargin: 0.06 * logo.size
            anchors.bottomMargin: -0.06 * logo.size
            glowRadius: 0.35 * logo.size / 2
            spread: 0
            cornerRadius: logo.cornerRadius + glowRadius
            color: Theme.withAlpha("black", 0.45)
        }
        SoftShadow {
            visible: logo.shadows
            anchors.fill: parent
            anchors.margins: -0.01 * logo.size
            glowRadius: 0.5 * logo.size / 2
            spread: 0
            cornerRadius: logo.cornerRadius + glowRadius
            color: Theme.withAlpha(Theme.primary, 0.18)
        }
        RoundedImage {
            id: image
            anchors.fill: parent
            source: logo.imageSource
            radius: logo.cornerRadius
        }
        Rectangle {
            objectName: "logo-fallback"
            anchors.fill: parent
            visible: logo.fallbackShown
            radius: logo.cornerRadius
            color: Theme.primary
            AppIcon {
                anchors.centerIn: parent
                name: "bolt"
                size: 0.56 * logo.size
                color: Theme.onPrimary
            }
        }
    }
}
