pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The iOS tab bar: a white (or near-black) bar with a hairline on top, one
// tab per item, each a 25 px glyph over a 10 px label; the selected tab in
// the system blue.
MobileNavBase {
    id: bar
    implicitHeight: 50.5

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
                readonly property bool current: tab.index === bar.currentIndex
                readonly property color tint: tab.current ? Theme.primary : (Theme.dark ? "#ff8e8e93" : "#ff8a8a8e")
                objectName: "nav-tab-" + tab.index
                TextScale.cap: 1.1
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                Accessible.role: Accessible.PageTab
                Accessible.name: tab.label
                Accessible.focusable: true
                Accessible.checkable: true
                Accessible.checked: tab.current
                Accessible.selectable: true
                Accessible.selected: tab.current
                Accessible.onPressAction: bar.selected(tab.index)

                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: tab.current && tab.selectedIcon !== "" ? tab.selectedIcon : tab.icon
                        size: 25
                        color: tab.tint
                    }
                    Text {
                        width: tab.width - 4
                        textFormat: Text.PlainText
                        text: tab.label
                        color: tab.tint
                        font.pixelSize: Math.round(10 * TextScale.factor)
                        font.weight: Font.Medium
                        lineHeight: 1.2
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                TapHandler {
                    onTapped: bar.selected(tab.index)
                }
            }
        }
    }
}
