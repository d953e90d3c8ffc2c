import QtQuick
import Kestivo.Ui

// The strip behind a plain section's rows: full width, square, `surface`.
Rectangle {
    id: group
    default property alias rows: column.data
    implicitHeight: column.implicitHeight
    color: Theme.surface
    Behavior on color { ColorAnimation { duration: 200 } }
    Column {
        id: column
        width: group.width
    }
}
