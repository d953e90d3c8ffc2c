import QtQuick
import Kestivo.Ui

// A plain kit section: its title (or a 12 gap without one) over a full-width
// strip of its rows, with a hairline before every row but the first, 16 in
// from the start.
Column {
    id: section
    property string header: ""
    default property alias rows: strip.data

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
        text: section.header
    }
    Item {
        width: section.width
        height: group.implicitHeight
        PlainGroup {
            id: group
            objectName: "plain-section-strip"
            width: parent.width
            Column {
                id: strip
                width: parent.width
            }
        }
        Repeater {
            model: strip.children.length > 1 ? strip.children.length - 1 : 0
            delegate: Rectangle {
                required property int index
                objectName: "plain-divider"
                x: 16
                y: strip.children[index + 1].y
                width: strip.width - 16
                height: 0.5
                color: Theme.border
            }
        }
    }
}
