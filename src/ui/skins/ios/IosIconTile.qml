import QtQuick
import Kestivo.Ui

// The coloured square in front of a row: the glyph in white on the tile's
// colour, or on a tile colour picked by the glyph's code point.
Rectangle {
    id: tile
    property string icon: ""
    property color tint: "transparent"

    implicitWidth: 29
    implicitHeight: 29
    radius: 6.96
    color: IosKit.tileColorFor(tile.icon, tile.tint)

    AppIcon {
        anchors.centerIn: parent
        visible: tile.icon !== ""
        name: tile.icon
        size: 17.98
        color: "white"
    }
}
