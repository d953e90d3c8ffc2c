pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "Transfer to Wallet": the amount, the note, Cancel and Confirm; while
// submitting a spinner, after a success a green check until it closes.
Item {
    id: root
    required property TransferDialogModel model
    readonly property string phase: root.model ? root.model.phase : "input"
    readonly property color green: Theme.zuviTone("#ff43a047", Theme.revision)
    readonly property color blue: Theme.zuviTone("#ff1e88e5", Theme.revision)

    Rectangle {
        id: card
        objectName: "transfer-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: body.implicitHeight + 40
        radius: Theme.zuviR(20, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("transferToWallet")
        TapHandler { }

        Column {
            id: body
            x: 20
            y: 20
            width: card.width - 40
            spacing: 14

            Text {
                width: body.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("transferToWallet")
                color: Theme.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            InviteDialogSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                phase: root.phase
                idleIcon: "account_balance_wallet"
                idleColor: root.blue
                doneColor: root.green
            }
            Text {
                objectName: "transfer-line"
                width: body.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.phase === "succeeded" ? Localization.texts.t("transferSuccess")
                      : root.phase === "submitting" ? Localization.texts.t("transferring")
                      : Localization.texts.t("maxTransferable", [root.model.available])
                color: root.phase === "succeeded" ? root.green : Theme.textSecondary
                font.pixelSize: 14
                font.weight: root.phase === "succeeded" ? Font.DemiBold : Font.Normal
                Behavior on color { ColorAnimation { duration: 300 } }
            }
            Column {
                visible: root.phase === "input"
                width: body.width
                spacing: 6
                XBInputField {
                    id: amount
                    objectName: "transfer-amount"
                    width: body.width
                    label: Localization.texts.t("transferAmount")
                    hint: Localization.texts.t("enterTransferAmount")
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    text: root.model.amount
                    suffix: Text {
                        text: "¥"
                        color: Theme.textSecondary
                        font.pixelSize: 15
                    }
                    Connections {
                        target: amount.input
                        function onTextEdited() { root.model.amount = amount.input.text }
                    }
                    onAccepted: root.model.confirm()
                }
                Text {
                    width: body.width
                    wrapMode: Text.Wrap
                    text: Localization.texts.t("maxTransferable", [root.model.available])
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
            }
            Text {
                visible: root.phase === "input"
                width: body.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("transferNote")
                color: Theme.textSecondary
                font.pixelSize: 12
            }
            Row {
                visible: root.phase === "input"
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "transfer-cancel"
                    filled: false
                    text: Localization.texts.t("cancel")
                    Accessible.name: text
                    onClicked: root.model.cancel()
                }
                Button {
                    objectName: "transfer-confirm"
                    text: Localization.texts.t("confirmTransfer")
                    Accessible.name: text
                    onClicked: root.model.confirm()
                }
            }
        }
    }
}
