pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The node picker of one chain slot: own nodes (with rename and delete)
// above the provider's nodes, as one list with fixed row heights. Open while
// the page has a picker; closing it any way ends that picker.
T.Popup {
    id: sheet
    // Open, it holds the keyboard focus, so Esc reaches it.
    focus: true
    property NodePickerModel picker: null
    property ProxyChainPageModel page: null

    function follow() {
        if (sheet.picker !== null)
            sheet.open()
        else
            sheet.close()
    }
    onPickerChanged: sheet.follow()
    Component.onCompleted: sheet.follow()
    onClosed: if (sheet.page) sheet.page.closePicker()

    parent: T.Overlay.overlay
    modal: true
    dim: true
    width: parent ? Math.min(parent.width, 600) : 360
    height: parent ? Math.round(parent.height * 0.7) : 500
    x: parent ? (parent.width - sheet.width) / 2 : 0
    y: parent ? parent.height - sheet.height : 0
    topPadding: 20
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0
    T.Overlay.modal: Rectangle { color: Theme.withAlpha("#000000", 0.35) }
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

    component PickerRow: Item {
        id: row
        required property int index
        required property int kind
        required property string name
        required property string subtitle
        required property bool disabled
        readonly property bool card: row.kind === NodePickerModel.CustomNode || row.kind === NodePickerModel.ProviderNode
        width: ListView.view ? ListView.view.width : 0
        height: row.kind === NodePickerModel.MyHeader || row.kind === NodePickerModel.ProviderHeader ? 44
              : row.kind === NodePickerModel.ProviderNode ? 52 : 64

        // Section headers.
        Text {
            visible: row.kind === NodePickerModel.MyHeader || row.kind === NodePickerModel.ProviderHeader
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            width: row.kind === NodePickerModel.MyHeader ? row.width - addButton.width - 40 : row.width - 40
            text: Localization.texts.t(row.kind === NodePickerModel.MyHeader ? "myNodes" : "airportNodes")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Item {
            id: addButton
            objectName: "picker-add-node"
            visible: row.kind === NodePickerModel.MyHeader
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: addRow.implicitWidth + 12
            height: 36
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("addYourNode")
            Accessible.focusable: row.kind === NodePickerModel.MyHeader
            Accessible.onPressAction: sheet.picker.openAddNode()
            Row {
                id: addRow
                anchors.centerIn: parent
                spacing: 4
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "add"
                    size: 18
                    color: Theme.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("addYourNode")
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
            TapHandler { onTapped: sheet.picker.openAddNode() }
        }

        PickerEmptyBox {
            visible: row.kind === NodePickerModel.CustomEmpty || row.kind === NodePickerModel.ProviderEmpty
            anchors.fill: parent
            hint: Localization.texts.t(row.kind === NodePickerModel.CustomEmpty ? "noCustomNodesHint"
                                                                              : "noAirportNodesHint")
        }

        Rectangle {
            id: card
            objectName: "picker-card-" + row.name
            visible: row.card
            x: 16
            y: 4
            width: row.width - 32
            height: row.height - 8
            radius: 10
            color: Theme.surfaceAlt
            border.width: 1
            border.color: Theme.border
            opacity: row.disabled ? 0.35 : 1
            Accessible.role: Accessible.Button
            Accessible.name: row.name
            Accessible.description: row.subtitle
            Accessible.focusable: row.card && !row.disabled
            Accessible.onPressAction: if (!row.disabled) sheet.picker.pick(row.name)
            TapHandler {
                enabled: row.card && !row.disabled
                onTapped: sheet.picker.pick(row.name)
            }
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: trailing.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        id: title
                        width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: 15
                        font.weight: Font.Medium
                    }
                    Rectangle {
                        id: badge
                        visible: row.kind === NodePickerModel.CustomNode
                        anchors.verticalCenter: title.verticalCenter
                        width: badgeText.implicitWidth + 10
                        height: 18
                        radius: 9
                        color: Theme.withAlpha(Theme.primary, 0.14)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: Localization.texts.t("customBadge")
                            textFormat: Text.PlainText
                            color: Theme.primary
                            font.pixelSize: 11
                        }
                    }
                }
                Text {
                    visible: row.kind === NodePickerModel.CustomNode
                    width: parent.width
                    text: row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                PickerIconButton {
                    objectName: "picker-rename-" + row.name
                    visible: row.kind === NodePickerModel.CustomNode
                    icon: "edit"
                    label: Localization.texts.t("rename")
                    onPressed: renameDialog.askFor(row.name)
                }
                PickerIconButton {
                    objectName: "picker-delete-" + row.name
                    visible: row.kind === NodePickerModel.CustomNode
                    icon: "delete_outline"
                    label: Localization.texts.t("delete")
                    onPressed: sheet.picker.removeNode(row.name)
                }
                AppIcon {
                    visible: row.kind === NodePickerModel.ProviderNode
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 20
                    color: Theme.textSecondary
                }
            }
        }
    }

    Text {
        id: title
        x: 20
        width: sheet.availableWidth - 40
        height: 40
        verticalAlignment: Text.AlignVCenter
        text: sheet.picker ? sheet.picker.title : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    ListView {
        id: list
        objectName: "picker-list"
        y: title.height
        width: sheet.availableWidth
        height: sheet.availableHeight - title.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.picker
        delegate: PickerRow {}
        bottomMargin: 16
    }

    ChainRenameDialog {
        id: renameDialog
        property string oldName: ""
        function askFor(name) {
            renameDialog.oldName = name
            renameDialog.ask(name)
        }
        label: Localization.texts.t("nodeName")
        maximumLength: 40
        onConfirmed: text => { if (sheet.picker) sheet.picker.renameNode(renameDialog.oldName, text) }
    }

    AddNodeSheet {
        form: sheet.picker ? sheet.picker.addNode : null
        picker: sheet.picker
    }
}
