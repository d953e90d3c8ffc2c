pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The classic bottom bar.
MobileNavBase {
    id: bar
    // A skin's theme sets the bar's height and surface and drops the pill
    // behind the current tab.
    implicitHeight: Theme.themed ? Theme.navigationBar.height + 1 : 61

    Rectangle {
        anchors.fill: parent
        color: Theme.themed ? Theme.navigationBar.background : (Theme.dark ? Theme.surface : "white")
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.dark ? Theme.border : Theme.zuviTone("#ffe0e5ec", Theme.revision)
    }

    RowLayout {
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
                readonly property bool current: tab.index === bar.currentIndex
                readonly property color tint: tab.current ? (Theme.dark ? Theme.primary : Theme.primaryDark)
                                                          : Theme.textSecondary
                objectName: "nav-tab-" + tab.index
                Layout.fillWidth: true
                Layout.preferredHeight: bar.implicitHeight - 1
                Accessible.role: Accessible.PageTab
                Accessible.name: tab.label
                Accessible.focusable: true
                Accessible.checkable: true
                Accessible.checked: tab.current
                Accessible.selectable: true
                Accessible.selected: tab.current
                Accessible.onPressAction: bar.selected(tab.index)

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 6
                    width: 56
                    height: 28
                    radius: 14
                    visible: tab.current
                    color: Theme.themed ? Theme.navigationBar.indicator : Theme.withAlpha(Theme.dark ? Theme.primary : Theme.primaryDark, Theme.dark ? 0.14 : 0.12)
                }
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 9
                    name: tab.current ? tab.selectedIcon : tab.icon
                    size: 22
                    color: tab.tint
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    textFormat: Text.PlainText
                    text: tab.label
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: tab.tint
                }
                TapHandler {
                    onTapped: bar.selected(tab.index)
                }
            }
        }
    }
}
