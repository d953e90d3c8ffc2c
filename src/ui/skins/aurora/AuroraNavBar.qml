pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The aurora bottom bar: a floating dark bar at most 560 wide with a deep
// shadow, one shared navigation item per tab.
MobileNavBase {
    id: bar
    implicitHeight: 4 + Math.max(64, row.implicitHeight) + 10

    SoftShadow {
        anchors.fill: card
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        glowRadius: 12
        spread: 0
        cornerRadius: 26 + glowRadius
        color: Theme.withAlpha("black", 0.45)
    }
    Rectangle {
        id: card
        objectName: "aurora-nav-card"
        width: Math.min(560, bar.width - 32)
        height: Math.max(64, row.implicitHeight)
        x: (bar.width - width) / 2
        y: 4
        radius: 26
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: bar.items
                delegate: Item {
                    id: tab
                    required property int index
                    required property string icon
                    required property string selectedIcon
                    required property string label
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    implicitHeight: item.implicitHeight
                    SkinNavItem {
                        id: item
                        objectName: "nav-tab-" + tab.index
                        anchors.fill: parent
                        icon: tab.icon
                        selectedIcon: tab.selectedIcon
                        label: tab.label
                        selected: tab.index === bar.currentIndex
                        activeColor: Theme.primary
                        inactiveColor: Theme.textSecondary
                        selectedFill: Theme.withAlpha("white", 0.07)
                        onTapped: bar.selected(tab.index)
                    }
                }
            }
        }
    }
}
