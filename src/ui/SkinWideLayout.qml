import QtQuick
import Kestivo.Ui

// The wide home body: the left column holds its views and, below them, the
// centre control at the diameter SkinGeometry gives, scaled down to fit;
// the side panel scrolls its views, centred vertically.
Item {
    id: layout
    property list<Component> topViews
    property list<Component> leftViews
    /// Built with `diameter` set.
    property Component centerControl
    property list<Component> rightViews
    property color sideColor: "transparent"
    property real sideRadius: 0
    property real sidePadding: 0

    Column {
        id: topColumn
        width: layout.width
        Repeater {
            model: layout.topViews
            delegate: ComponentHost {
                required property Component modelData
                width: parent ? parent.width : 0
                sourceComponent: modelData
            }
        }
    }

    Item {
        id: leftColumn
        anchors.left: parent.left
        anchors.top: topColumn.bottom
        anchors.bottom: parent.bottom
        anchors.right: side.left

        Column {
            id: leftViewColumn
            width: leftColumn.width
            Repeater {
                model: layout.leftViews
                delegate: ComponentHost {
                    required property Component modelData
                    width: parent ? parent.width : 0
                    sourceComponent: modelData
                }
            }
        }
        Item {
            id: centreArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: leftViewColumn.bottom
            anchors.bottom: parent.bottom
            readonly property real diameter: SkinGeometry.centerDiameter(centreArea.width, centreArea.height)

            ComponentHost {
                id: centre
                objectName: "wide-centre"
                anchors.centerIn: parent
                sourceComponent: layout.centerControl
                onLoaded: centre.item.diameter = Qt.binding(() => centreArea.diameter)
                readonly property real natural: Math.max(centre.width, centre.height, 1)
                scale: Math.min(1, centreArea.width / natural, centreArea.height / natural)
            }
        }
    }

    Rectangle {
        id: side
        objectName: "wide-side"
        anchors.right: parent.right
        anchors.top: topColumn.bottom
        anchors.bottom: parent.bottom
        width: SkinGeometry.sidePanelWidth(layout.width)
        color: layout.sideColor
        radius: layout.sideRadius

        Flickable {
            anchors.fill: parent
            contentHeight: sideColumn.implicitHeight + 2 * layout.sidePadding
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: sideColumn
                x: layout.sidePadding
                y: layout.sidePadding + Math.max(0, (side.height - 2 * layout.sidePadding - sideColumn.implicitHeight) / 2)
                width: side.width - 2 * layout.sidePadding
                Repeater {
                    model: layout.rightViews
                    delegate: ComponentHost {
                        required property Component modelData
                        width: parent ? parent.width : 0
                        sourceComponent: modelData
                    }
                }
            }
        }
    }
}
