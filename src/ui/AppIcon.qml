import QtQuick
import Kestivo.Ui

// A Material icon by name, passed through the skin's icon map.
Text {
    id: icon
    property string name: ""
    property real size: 24

    text: Theme.zuviIcon(icon.name)
    font.family: "Material Icons"
    font.pixelSize: icon.size
    color: Theme.textPrimary
    width: icon.size
    height: icon.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
