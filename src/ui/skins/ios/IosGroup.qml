pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui

// The rounded card behind a section's rows, inset 16 from the page edges.
// The rows are its children, or the children of `body`, a column a caller
// keeps (the shared settings lists hand theirs over). With `separated`, a
// hairline before every shown row but the first, starting 16 in from the
// card's edge.
Item {
    id: group
    default property alias content: column.data
    property Item body: null
    property bool separated: false
    readonly property Item rowsItem: group.body ? group.body : column
    // The tops of the shown rows after the first.
    readonly property var separatorYs: {
        const ys = []
        let first = true
        const rows = group.rowsItem.children
        for (let i = 0; i < rows.length; ++i) {
            const child = rows[i]
            if (!child.visible || child.height <= 0)
                continue
            if (!first)
                ys.push(child.y)
            first = false
        }
        return ys
    }

    implicitHeight: column.implicitHeight
    onBodyChanged: {
        if (group.body)
            group.body.parent = column
    }

    Rectangle {
        id: card
        x: 16
        width: group.width - 32
        height: group.height
        radius: Theme.radiusCard
        color: Theme.surface
        // A clip is a node of its own that every frame walks, and a break in
        // the GL renderer's batches: only rows that reach past the card need
        // it (a rectangular clip leaves the rounded corners to the rows).
        clip: group.rowsItem.width > card.width || column.implicitHeight > card.height
        Column {
            id: column
            width: card.width
        }
        Repeater {
            model: group.separated ? group.separatorYs : []
            delegate: Hairline {
                required property real modelData
                objectName: "ios-separator"
                x: 16
                y: modelData - height
                width: card.width - 16
            }
        }
    }
}
