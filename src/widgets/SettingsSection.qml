import QtQuick
import Kestivo

// A titled section of a settings page: its header (only when it has rows)
// above its rows. On its own (`ownCard`) it is complete, a card around its
// rows; inside a `SettingsList` (`ownCard: false`) the list's one card holds
// every section, so the rows stand bare. With the skin's row kit a section
// is always the kit's (header and group), and one without rows takes no
// space at all.
Column {
    id: section
    property string title: ""
    property alias ownCard: card.ownCard
    default property alias rows: card.rows
    readonly property bool empty: card.rows.length === 0

    visible: !(section.empty && (RowKit.hasKit || !section.ownCard))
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
