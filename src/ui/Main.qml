import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 960
    height: 640
    visible: true
    title: "Kestivo"

    Label {
        anchors.centerIn: parent
        text: "Kestivo"
        font.pixelSize: 28
    }
}
