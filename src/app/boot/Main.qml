import QtQuick
import Kestivo
import Kestivo.Ui

// The main window: the splash while start-up prepares, then the application.
// Hidden until start-up has made it frameless, sized and placed it, and shows
// it (a window shown at once came up large and decorated, then jumped to its
// size with an empty frame).
Window {
    id: window
    objectName: "main-window"
    width: 400
    height: 820
    title: "Kestivo"
    color: "#0B1120"

    Loader {
        id: content
        anchors.fill: parent
        active: BootstrapGate.ready
        sourceComponent: application
    }
    // The splash stays over the application until its first page is in: the
    // first route is taken once the content is made, and a frame drawn in
    // between showed the window's frame over an empty page.
    Loader {
        anchors.fill: parent
        active: !(content.item && (content.item as ApplicationContent).pageShown)
        sourceComponent: splash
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
