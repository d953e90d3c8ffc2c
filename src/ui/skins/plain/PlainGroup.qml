pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui

// The strip behind a plain section's rows: full width, square, `surface`.
// The rows are its children, or the children of `body`, a column a caller
// keeps (the shared settings lists hand theirs over). With `separated`, a
// hairline before every shown row but the first, 16 in from the start.
Rectangle {
    id: group
    default property alias rows: column.data
    property Item body: null
    property bool separated: false
    readonly property Item rowsItem: group.body ? group.body : column
    // The tops of the shown rows after the first.
    readonly property var dividerYs: {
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
    color: Theme.surface
    Behavior on color { ColorAnimation { duration: 200 } }
    onBodyChanged: {
        if (group.body)
            group.body.parent = column
    }

    Column {
        id: column
        width: group.width
    }
    Repeater {
        model: group.separated ? group.dividerYs : []
        delegate: Hairline {
            required property real modelData
            objectName: "plain-divider"
            x: 16
            y: modelData
            width: group.width - 16
        }
    }
}
