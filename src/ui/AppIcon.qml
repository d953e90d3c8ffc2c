import QtQuick
import Kestivo.Ui

// A Material icon by name, passed through the skin's icon map.
Text {
    id: icon
    property string name: ""
    property real size: 24

    readonly property string mapped: Theme.zuviIcon(icon.name)
    textFormat: Text.PlainText
    text: Theme.iconText(icon.mapped)
    font.family: Theme.iconFamily(icon.mapped)
    font.pixelSize: icon.size
    color: Theme.textPrimary
    width: icon.size
    height: icon.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
