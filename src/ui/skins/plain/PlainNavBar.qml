pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The plain bottom bar: a `surface` strip with a hairline on top, one shared
// navigation item per tab, the selected one in `primary`.
MobileNavBase {
    id: bar
    implicitHeight: Math.max(56, row.implicitHeight + 0.5)

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }
    Hairline {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.topMargin: 0.5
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
                    onTapped: bar.selected(tab.index)
                }
            }
        }
    }
}
