pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The brand bottom bar: a sheet-coloured strip with a faint line on top,
// one shared navigation item per tab, the selected glyph on a filled disc.
MobileNavBase {
    id: bar
    readonly property bool dark: Theme.dark
    implicitHeight: Math.max(66, row.implicitHeight + 1)

    Rectangle {
        anchors.fill: parent
        color: BrandLook.sheet(bar.dark)
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.withAlpha(BrandLook.ink(bar.dark), 0.06)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.topMargin: 1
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
                    activeColor: BrandLook.navActive(bar.dark, Theme.revision)
                    inactiveColor: Theme.withAlpha(BrandLook.ink(bar.dark), 0.45)
                    filledIcon: true
                    onTapped: bar.selected(tab.index)
                }
            }
        }
    }
}
