import QtQuick
import Kestivo

// A complete section of a settings page: its header (only when it has
// rows) above a card around its rows. With the skin's row kit a section
// without rows takes no space at all.
Column {
    id: section
    property string title: ""
    default property alias rows: card.rows
    readonly property bool empty: card.rows.length === 0

    visible: !(RowKit.hasKit && section.empty)
    ListHeader {
        objectName: "settings-section-header"
        width: section.width
        visible: !section.empty
        title: section.title
    }
    SectionCard {
        id: card
        width: section.width
        separated: true
    }
}
