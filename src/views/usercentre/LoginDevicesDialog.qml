import QtQuick
import Kestivo
import Kestivo.Ui

// The signed-in devices page's question: sign out one device, or all others
// with the box that also resets the subscription. Cancel answers no, the red
// button yes; with the box, the answer carries its state.
Item {
    id: root
    required property LoginDevicesDialogModel model
    readonly property color red: Theme.zuviTone("#ffe53935", Theme.revision)

    function answer(confirmed: bool): var {
        return root.model.offersReset ? { "confirmed": confirmed, "reset": root.model.resetChosen } : confirmed
    }

    Rectangle {
        id: card
        objectName: "devices-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: content.implicitHeight + 40
        radius: Theme.zuviR(16, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: root.model.title
        TapHandler { }

        Column {
            id: content
            x: 20
            y: 20
            width: card.width - 40
            spacing: 12
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: root.model.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Label {
                objectName: "devices-dialog-body"
                width: parent.width
                wrapMode: Text.Wrap
                text: root.model.body
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 14
            }
            Row {
                visible: root.model.offersReset
                width: parent.width
                spacing: 10
                CommonCheckBox {
                    id: resetBox
                    objectName: "devices-dialog-reset"
                    anchors.verticalCenter: parent.verticalCenter
                    value: root.model.resetChosen
                    text: Localization.texts.t("mineKickOthersResetSub")
                    onToggledTo: value => root.model.resetChosen = value
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - resetBox.width - 10
                    wrapMode: Text.Wrap
                    text: Localization.texts.t("mineKickOthersResetSub")
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    TapHandler { onTapped: root.model.resetChosen = !root.model.resetChosen }
                }
            }
            Item {
                width: parent.width
                height: buttons.height + 4
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    spacing: 8
                    Button {
                        objectName: "devices-dialog-cancel"
                        filled: false
                        outlined: true
                        text: Localization.texts.t("cancel")
                        onClicked: DialogService.closeFor(root.model, root.answer(false))
                    }
                    Button {
                        objectName: "devices-dialog-confirm"
                        text: root.model.confirmText
                        fillColor: root.red
                        inkColor: "white"
                        onClicked: DialogService.closeFor(root.model, root.answer(true))
                    }
                }
            }
        }
    }
}
