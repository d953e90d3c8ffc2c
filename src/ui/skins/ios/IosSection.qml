import QtQuick
import Kestivo.Ui

// A block of rows: its header (or a 16 gap) and the rows on a rounded card
// with hairlines between them. `actions` are accepted and not shown.
Column {
    id: section
    property string header: ""
    property list<Item> actions
    default property alias rows: group.content
    // The gap without a header is padding, not a spacer item in the scene.
    topPadding: section.header === "" ? 16 : 0

    // Padded like the cards, so the title lines up with the rows' tiles.
    IosHeader {
        x: 16
        width: section.width - 32
        visible: section.header !== ""
        title: section.header
    }
    IosGroup {
        id: group
        width: section.width
        separated: true
    }
}
