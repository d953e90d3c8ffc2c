import QtQuick
import Kestivo.Ui

// The home body for narrow spaces: one scrolling page at least as high as
// its space, the views above, the centre block taking what height is left,
// the view below. The centre control is built with its diameter set and
// scaled down, never up, to fit its block.
Flickable {
    id: fit
    property list<Component> topViews
    property Component bottomView
    /// Built with `diameter` set.
    property Component centerControl
    property bool desktop: false

    contentWidth: width
    contentHeight: page.height
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Column {
        id: page
        width: fit.width
        // The centre block keeps room for the smallest control when the
        // views around it take the whole height.
        readonly property real blockHeight: Math.max(fit.height - top.height - bottom.height, 100 + 56 + 73.8)

        Column {
            id: top
            width: page.width
            Repeater {
                model: fit.topViews
                delegate: ComponentHost {
                    required property Component modelData
                    width: parent ? parent.width : 0
                    sourceComponent: modelData
                }
            }
        }
        Item {
            id: block
            objectName: "fit-centre-block"
            width: page.width
            height: page.blockHeight
            ComponentHost {
                id: centre
                objectName: "fit-centre"
                anchors.centerIn: parent
                sourceComponent: fit.centerControl
                onLoaded: centre.item.diameter = Qt.binding(
                              () => SkinGeometry.fitDiameter(block.height, block.width, fit.desktop, TextScale.factor))
                readonly property real naturalWidth: Math.max(centre.width, 1)
                readonly property real naturalHeight: Math.max(centre.height, 1)
                scale: Math.min(1, block.width / naturalWidth, block.height / naturalHeight)
            }
        }
        ComponentHost {
            id: bottom
            width: page.width
            sourceComponent: fit.bottomView
        }
    }
}
