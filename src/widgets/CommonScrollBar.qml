import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The lists' scroll bar: 8 wide with rounded ends, draggable; always shown,
// or only while scrolling when `autoHide`.
T.ScrollBar {
    id: bar
    property bool autoHide: false

    implicitWidth: 8
    implicitHeight: 8
    padding: 0
    minimumSize: 0.05
    policy: bar.autoHide ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOn

    contentItem: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: Theme.zuviR(8, Theme.revision) / 2
        color: Theme.withAlpha(Theme.textPrimary, bar.pressed ? 0.5 : 0.3)
        opacity: bar.policy === T.ScrollBar.AlwaysOn || bar.active ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }
    background: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: Theme.zuviR(8, Theme.revision) / 2
        visible: !bar.autoHide
        color: Theme.withAlpha(Theme.textPrimary, 0.06)
    }
}
