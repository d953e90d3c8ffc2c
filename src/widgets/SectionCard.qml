import QtQuick
import Kestivo.Ui
import Kestivo

// The card around a section's rows: the skin's group when it has a row kit
// (which takes the rows' column as its body), else a rounded card (white
// with a hairline and a soft shadow when light, the surface container when
// dark).
Item {
    id: section
    default property alias rows: column.data
    /// Hairlines between the rows, where the skin's group draws them.
    property bool separated: false
    /// False: in the default look the rows stand bare (the list around them
    /// draws one card for all its sections); the kit's group still draws.
    property bool ownCard: true
    readonly property bool kitLook: RowKit.hasKit && RowKit.group != ""
    readonly property bool drawsCard: !section.kitLook && section.ownCard

    implicitWidth: 320
    implicitHeight: section.kitLook && kitGroup.item ? (kitGroup.item as Item).implicitHeight : column.implicitHeight

    SoftShadow {
        visible: section.drawsCard && !Theme.dark
        anchors.fill: card
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        glowRadius: 8
        spread: 0
        cornerRadius: card.radius + glowRadius
        color: "#0A1565C0"
    }
    Rectangle {
        id: card
        objectName: "section-card"
        visible: section.drawsCard
        x: 12
        width: parent.width - 24
        height: parent.height
        radius: Theme.zuviR(20, Theme.revision)
        color: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
        border.width: Theme.dark ? 0 : 0.5
        border.color: Theme.zuviTone("#FFE0E5EC", Theme.revision)
        antialiasing: true
    }
    Loader {
        id: kitGroup
        objectName: "section-kit-group"
        width: parent.width
        active: section.kitLook
        source: RowKit.group
        onLoaded: {
            item.separated = Qt.binding(() => section.separated)
            item.body = column
        }
        // A group that goes (the look changed) leaves the rows where they were.
        onItemChanged: {
            if (!kitGroup.item)
                column.parent = section
        }
    }
    Column {
        id: column
        // Inside the kit's group the column fills its card; bare rows fill
        // the section.
        x: section.drawsCard ? 12 : 0
        width: section.drawsCard ? parent.width - 24 : (parent ? parent.width : 0)
    }
}
