import QtQuick

// Content with a floating button at the bottom-right corner, 16 from the
// edges.
Item {
    id: layout
    property alias floatingChild: floating.data
    default property alias content: body.data

    Item {
        id: body
        anchors.fill: parent
    }
    Item {
        id: floating
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: childrenRect.width
        height: childrenRect.height
    }
}
