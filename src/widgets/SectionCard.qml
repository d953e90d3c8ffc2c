import QtQuick
import Qt5Compat.GraphicalEffects
import Kestivo.Ui
import Kestivo

// The card around a section's rows: the skin's group when it has a row kit,
// else a rounded card (white with a hairline and a soft shadow when light,
// the surface container when dark).
Item {
    id: section
    default property alias rows: column.data
    readonly property bool kitLook: RowKit.hasKit && RowKit.group != ""

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    RectangularGlow {
        visible: !section.kitLook && !Theme.dark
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
        visible: !section.kitLook
        x: 12
        width: parent.width - 24
        height: parent.height
        radius: Theme.zuviR(20, Theme.revision)
        color: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
        border.width: Theme.dark ? 0 : 0.5
        border.color: Theme.zuviTone("#FFE0E5EC", Theme.revision)
        antialiasing: true
    }
    Column {
        id: column
        x: section.kitLook ? 0 : 12
        width: section.kitLook ? parent.width : parent.width - 24
    }
}
