pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The home's mode card; a tap opens a sheet with the three modes, the
// current one in the home accent with a check mark. Every tile applies its
// mode and closes the sheet; dismissing it changes nothing. A skin with a
// mode control of its own shows that instead, bound to the same model.
Item {
    id: control
    required property OutboundModeModel model
    readonly property bool skinControl: Theme.modeControlComponent != ""

    implicitWidth: control.skinControl && own.item ? (own.item as Item).implicitWidth : card.implicitWidth
    implicitHeight: control.skinControl && own.item ? (own.item as Item).implicitHeight : card.implicitHeight

    Loader {
        id: own
        objectName: "outbound-mode-skin-control"
        anchors.fill: parent
        active: control.skinControl
        source: Theme.modeControlComponent
        onLoaded: {
            own.item.mode = Qt.binding(() => control.model.mode)
            own.item.modeChosen.connect(mode => control.model.bindingChange(mode))
        }
    }

    HomeModuleCard {
        id: card
        objectName: "outbound-mode-card"
        visible: !control.skinControl
        anchors.fill: parent
        icon: "swap_horiz"
        label: control.model.caption
        name: control.model.modeName
        trailing: "arrow_downward"
        onTapped: sheet.open()
    }

    // A named type rather than an inline delegate: ids in a deferred
    // contentItem, even a delegate's, make the linter warn.
    component ModeTile: Item {
        id: tile
        required property var modelData
        objectName: "outbound-mode-" + tile.modelData.mode
        readonly property bool current: tile.modelData.current
        width: sheet.availableWidth
        height: 52
        Accessible.role: Accessible.ListItem
        Accessible.name: tile.modelData.name
        Accessible.selectable: true
        Accessible.selected: tile.current
        Accessible.focusable: true
        Accessible.onPressAction: tile.choose()
        function choose() {
            const mode = tile.modelData.mode
            sheet.close()
            control.model.chooseFromSheet(mode)
        }
        Rectangle {
            id: circle
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: tile.current ? Theme.withAlpha(sheet.accent, 0.15) : Theme.surfaceAlt
            AppIcon {
                anchors.centerIn: parent
                name: tile.modelData.icon
                size: 20
                color: tile.current ? sheet.accent : Theme.textSecondary
            }
        }
        Text {
            anchors.left: circle.right
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: tile.modelData.name
            color: tile.current ? sheet.accent : Theme.textPrimary
            font.pixelSize: 15
            font.bold: tile.current
        }
        AppIcon {
            visible: tile.current
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "check"
            size: 20
            color: sheet.accent
        }
        TapHandler {
            onTapped: tile.choose()
        }
    }

    T.Popup {
        id: sheet
        // Open, it holds the keyboard focus, so Esc reaches it.
        focus: true
        objectName: "outbound-mode-sheet"
        parent: control.Window.contentItem
        modal: true
        dim: true
        width: parent ? Math.min(parent.width, 480) : 360
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height : 0
        padding: 16
        height: implicitContentHeight + topPadding + bottomPadding
        topPadding: 10
        // The home's accent, or the brand tint where the skin gives pop-ups
        // one.
        readonly property color accent: sheet.contentItem && sheet.contentItem.BrandHomeScope.tinted
                                        ? sheet.contentItem.HomeAccentScope.accent : control.HomeAccentScope.accent
        T.Overlay.modal: Rectangle {
            color: Theme.withAlpha("#000000", 0.35)
        }
        background: Rectangle {
            color: Theme.surface
            radius: 20
            PopupShield {}
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
        }
        contentItem: Column {
            BrandHomeScope.popup: true
            spacing: 4
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Theme.border
            }
            Text {
                topPadding: 8
                bottomPadding: 8
                textFormat: Text.PlainText
                text: control.model.caption
                color: Theme.textPrimary
                font.pixelSize: 17
                font.bold: true
            }
            Repeater {
                model: control.model.modes
                delegate: ModeTile {}
            }
            Item {
                width: 1
                height: 8
            }
        }
    }
}
