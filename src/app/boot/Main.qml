import QtQuick
import Kestivo
import Kestivo.Ui

// The main window: the splash while start-up prepares, then the application.
Window {
    id: window
    objectName: "main-window"
    width: 960
    height: 640
    visible: true
    title: "Kestivo"
    color: "#0B1120"

    Loader {
        anchors.fill: parent
        sourceComponent: BootstrapGate.ready ? application : splash
    }
    // Marks a window whose global state is not set up yet.
    Rectangle {
        objectName: "pre-banner"
        visible: BootstrapGate.showPreBanner
        width: 96
        height: 20
        x: parent.width - width / 2 - 20
        y: 14
        rotation: 45
        transformOrigin: Item.Center
        color: "#CCB00020"
        Text {
            anchors.centerIn: parent
            text: "PRE"
            color: "white"
            font.pixelSize: 11
            font.bold: true
        }
    }
    Component {
        id: splash
        BootstrapSplash {}
    }
    Component {
        id: application
        ApplicationContent {}
    }
}
