import QtQuick
import Kestivo.Ui

// The page of the account forms: the page colour, and padding for the
// system's safe-area insets. A top inset larger than half the height is a
// bogus report (some systems pass the keyboard there) and counts as none.
// Content placed inside sees the padded area only.
Rectangle {
    id: container
    property real insetLeft: 0
    property real insetTop: 0
    property real insetRight: 0
    property real insetBottom: 0
    readonly property real effectiveTop: container.insetTop > container.height / 2 ? 0 : container.insetTop
    default property alias content: area.data

    color: Theme.dark ? Theme.surface : Theme.zuviTone("#fafbfd", Theme.revision)

    Item {
        id: area
        objectName: "xb-container-area"
        x: container.insetLeft
        y: container.effectiveTop
        width: Math.max(0, container.width - container.insetLeft - container.insetRight)
        height: Math.max(0, container.height - container.effectiveTop - container.insetBottom)
    }
}
