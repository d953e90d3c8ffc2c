import QtQuick
import Kestivo.Ui

// A plain kit section: its title (or a 12 gap without one) over a full-width
// strip of its rows, with a hairline before every row but the first, 16 in
// from the start.
Column {
    id: section
    property string header: ""
    default property alias rows: group.rows

    Item {
        width: 1
        height: 12
        visible: section.header === ""
    }
    PlainHeader {
        objectName: "plain-section-header"
        visible: section.header !== ""
        x: 16
        width: section.width - 32
        title: section.header
    }
    PlainGroup {
        id: group
        objectName: "plain-section-strip"
        width: section.width
        separated: true
    }
}
