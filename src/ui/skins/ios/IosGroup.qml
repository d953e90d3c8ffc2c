import QtQuick
import Kestivo.Ui

// The rounded card behind a section's rows, inset 16 from the page edges.
// With `separated`, a hairline before every row but the first, starting 16
// in from the card's edge.
Item {
    id: group
    default property alias content: column.data
    property bool separated: false

    implicitHeight: column.implicitHeight

    Rectangle {
        id: card
        x: 16
        width: group.width - 32
        height: group.height
        radius: Theme.radiusCard
        color: Theme.surface
        clip: true

        Column {
            id: column
            width: card.width
            spacing: group.separated ? 0.5 : 0
        }
        Repeater {
            model: group.separated ? column.children : []
            delegate: Rectangle {
                required property Item modelData
                required property int index
                objectName: "ios-separator"
                visible: index > 0
                x: 16
                y: modelData.y - 0.5
                width: parent ? parent.width - 16 : 0
                height: 0.5
                color: Theme.border
            }
        }
    }
}
