pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// A dropdown of texts: the current one, a menu of all on a tap.
Item {
    id: dropdown
    property string label: ""
    property var options: []
    property string current: ""
    signal chosen(int index, string option)
    component DropdownEntry: Item {
        id: entry
        required property int index
        required property string modelData
        width: parent ? parent.width : 0
        height: 40
        Accessible.role: Accessible.MenuItem
        Accessible.name: entry.modelData
        Accessible.focusable: true
        Accessible.onPressAction: entry.choose()
        function choose() {
            menu.close()
            dropdown.chosen(entry.index, entry.modelData)
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: entry.modelData === dropdown.current ? Theme.withAlpha(Theme.primary, 0.12)
                                                        : "transparent"
        }
        Text {
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            text: entry.modelData
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 14
        }
        TapHandler { onTapped: entry.choose() }
    }
    implicitHeight: caption.implicitHeight + 4 + 40
    Text {
        id: caption
        text: dropdown.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12
        width: parent.width
        elide: Text.ElideRight
    }
    Rectangle {
        id: box
        objectName: "chain-dropdown-" + dropdown.label
        y: caption.implicitHeight + 4
        width: parent.width
        height: 40
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.ComboBox
        Accessible.name: dropdown.label
        Accessible.description: dropdown.current
        Accessible.focusable: true
        Accessible.onPressAction: menu.open()
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: more.left
            anchors.verticalCenter: parent.verticalCenter
            text: dropdown.current
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 14
        }
        AppIcon {
            id: more
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: "expand_more"
            size: 20
            color: Theme.textSecondary
        }
        TapHandler { onTapped: menu.open() }
    }
    T.Popup {
        id: menu
        // Open, it holds the keyboard focus, so Esc reaches it.
        focus: true
        y: box.y + box.height + 2
        width: box.width
        padding: 4
        implicitHeight: entries.implicitHeight + topPadding + bottomPadding
        modal: true
        dim: true
        T.Overlay.modal: Item {}
        background: Rectangle {
            radius: 10
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            PopupShield {}
        }
        Column {
            id: entries
            width: menu.availableWidth
            Repeater {
                model: dropdown.options
                delegate: DropdownEntry {}
            }
        }
    }
}
