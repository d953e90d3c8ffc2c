pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The orb bottom bar: a floating rounded bar at most 560 wide with a soft
// shadow, one shared navigation item per tab.
MobileNavBase {
    id: bar
    readonly property bool dark: Theme.dark
    readonly property color ink: OrbSkin.ink(bar.dark)
    implicitHeight: 4 + Math.max(64, row.implicitHeight) + 10

    SoftShadow {
        anchors.fill: card
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        glowRadius: 10
        spread: 0
        cornerRadius: 24 + glowRadius
        color: bar.dark ? Theme.withAlpha("black", 0.35) : Theme.withAlpha("#ff1b2140", 0.08)
    }
    Rectangle {
        id: card
        objectName: "orb-nav-card"
        width: Math.min(560, bar.width - 32)
        height: Math.max(64, row.implicitHeight)
        x: (bar.width - width) / 2
        y: 4
        radius: 24
        color: bar.dark ? "#ff1a2142" : "white"
        border.width: 1
        border.color: Theme.withAlpha(bar.ink, bar.dark ? 0.08 : 0.06)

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
                        activeColor: OrbSkin.navActive(bar.dark, Theme.revision)
                        inactiveColor: Theme.withAlpha(bar.ink, 0.45)
                        selectedFill: Theme.withAlpha(OrbSkin.brandPrimary(Theme.revision), bar.dark ? 0.16 : 0.12)
                        onTapped: bar.selected(tab.index)
                    }
                }
            }
        }
    }
}
