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
    Component {
        id: splash
        BootstrapSplash {}
    }
    Component {
        id: application
        ApplicationContent {}
    }
}
