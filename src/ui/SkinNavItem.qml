import QtQuick
import Kestivo.Ui

// One item of the bottom bar of the aurora, brand, orb and plain skins: a
// 22 px glyph (on a filled circle when selected with `filledIcon`) over an
// 11 px label, in a rounded box filled when selected.
Item {
    id: item
    TextScale.cap: 1.1
    property string icon: ""
    property string selectedIcon: ""
    property string label: ""
    property bool selected: false
    property color activeColor: Theme.primary
    property color inactiveColor: Theme.textSecondary
    property color selectedFill: "transparent"
    property bool filledIcon: false
    signal tapped()

    implicitHeight: column.implicitHeight + 12
    Accessible.role: Accessible.PageTab
    Accessible.name: item.label
    Accessible.focusable: true
    Accessible.checkable: true
    Accessible.checked: item.selected
    Accessible.selectable: true
    Accessible.selected: item.selected
    Accessible.onPressAction: item.tapped()

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        radius: 18
        color: item.selected ? item.selectedFill : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            radius: 16
            color: item.selected && item.filledIcon ? item.activeColor : "transparent"
            AppIcon {
                anchors.centerIn: parent
                name: item.selected && item.selectedIcon !== "" ? item.selectedIcon : item.icon
                size: 22
                color: SkinViews.navGlyphColor(item.selected, item.filledIcon, item.activeColor, item.inactiveColor)
            }
        }
        Text {
            width: item.width - 8
            textFormat: Text.PlainText
            text: item.label
            color: item.selected ? item.activeColor : item.inactiveColor
            font.pixelSize: Math.round(11 * TextScale.factor)
            font.weight: item.selected ? Font.Bold : Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
    }
    TapHandler {
        onTapped: item.tapped()
    }
}
