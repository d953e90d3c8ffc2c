import QtQuick
import Kestivo.Ui

// A card of the home: its content with 16 around it on `surface`.
Rectangle {
    id: panel
    default property alias content: inner.data
    implicitHeight: inner.childrenRect.height + 32
    radius: Theme.radiusCard
    color: Theme.surface
    Item {
        id: inner
        x: 16
        y: 16
        width: panel.width - 32
        height: panel.height - 32
    }
}
