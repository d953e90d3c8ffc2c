pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The route sheet: a title and hint, the default route and every offered
// route as one radio group matched by host. It opens when the picker asks.
T.Popup {
    id: sheet
    // Open, it holds the keyboard focus, so Esc reaches it.
    focus: true
    property NodeLinePickerModel picker: null
    readonly property color accent: sheet.picker ? sheet.picker.accent(Theme.surface, 0, Theme.revision) : Theme.primary

    function follow() {
        if (sheet.picker !== null && sheet.picker.sheetOpen)
            sheet.open()
        else
            sheet.close()
    }
    Component.onCompleted: sheet.follow()
    Connections {
        target: sheet.picker
        function onSheetChanged() { sheet.follow() }
    }
    onClosed: if (sheet.picker) sheet.picker.closeSheet()
    // The sheet stands over its own page: a page covered or left takes it.
    Connections {
        target: sheet.parent
        function onVisibleChanged() {
            if (!sheet.parent.visible)
                sheet.close()
        }
    }
    modal: true
    dim: true
    width: parent ? Math.min(parent.width, 560) : 360
    x: parent ? (parent.width - sheet.width) / 2 : 0
    y: parent ? parent.height - sheet.height : 0
    height: sheet.implicitContentHeight + sheet.topPadding + sheet.bottomPadding
    topPadding: 10
    bottomPadding: 8
    T.Overlay.modal: Rectangle {
        color: Theme.withAlpha("#000000", 0.35)
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        PopupShield {}
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 32
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.onSurfaceVariant, 0.4)
        }
    }
    // A named type rather than an inline delegate: ids in a deferred
    // contentItem, even a delegate's, make the linter warn.
    component LineRow: Item {
        id: row
        required property var modelData
        readonly property bool checked: sheet.picker !== null && row.modelData.host === sheet.picker.currentHost
        objectName: "node-line-row-" + row.modelData.host
        width: sheet.availableWidth
        height: 60
        Accessible.role: Accessible.RadioButton
        Accessible.name: row.modelData.title
        Accessible.description: row.modelData.subtitle
        Accessible.checkable: true
        Accessible.checked: row.checked
        Accessible.focusable: true
        Accessible.onPressAction: sheet.picker.pick(row.modelData.host)
        Accessible.onToggleAction: sheet.picker.pick(row.modelData.host)
        AppIcon {
            id: mark
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            name: row.checked ? "radio_button_checked" : "radio_button_unchecked"
            size: 22
            color: row.checked ? sheet.accent : Theme.onSurfaceVariant
        }
        Column {
            anchors.left: mark.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                width: parent.width
                text: row.modelData.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
            }
            Label {
                width: parent.width
                text: row.modelData.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
        TapHandler { onTapped: sheet.picker.pick(row.modelData.host) }
    }

    contentItem: Column {
        Item {
            width: sheet.availableWidth
            // The header column's, without an id in this deferred part.
            height: children[0].implicitHeight + 20
            Column {
                x: 20
                y: 12
                width: parent.width - 40
                spacing: 4
                Label {
                    text: Localization.texts.t("nodeLine")
                    font.pixelSize: 17
                    font.weight: Font.Medium
                }
                Label {
                    width: parent.width
                    text: Localization.texts.t("nodeLineHint")
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }
        }
        Repeater {
            model: sheet.picker ? sheet.picker.rows : []
            delegate: LineRow {}
        }
    }
}
