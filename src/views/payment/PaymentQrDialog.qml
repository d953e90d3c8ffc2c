import QtQuick
import Kestivo
import Kestivo.Ui

// The QR code of a checkout, with "Copy link" and "Close".
Item {
    id: root
    required property PaymentQrDialogModel model
    readonly property string content: root.model ? root.model.content : ""
    readonly property bool encodable: root.model ? root.model.encodable : false

    Rectangle {
        anchors.centerIn: parent
        width: column.width + 48
        height: column.height + 40
        radius: Theme.themed ? Theme.dialog.radius : Theme.radiusCard
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("scanQrToPay")
        TapHandler { }

        Column {
            id: column
            x: 24
            y: 20
            width: 264
            spacing: 12
            Label {
                text: Localization.texts.t("scanQrToPay")
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 240
                height: 240
                color: "white"
                visible: root.encodable
                QrCodeView {
                    objectName: "payment-qr-code"
                    anchors.fill: parent
                    anchors.margins: 8
                    text: root.content
                    Accessible.role: Accessible.Graphic
                    Accessible.name: Localization.texts.t("scanQrToPay")
                }
            }
            Label {
                objectName: "payment-qr-too-long"
                visible: !root.encodable
                width: parent.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("qrContentTooLong")
                color: Theme.danger
                font.pixelSize: 14
            }
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("qrPayHint")
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                Button {
                    objectName: "payment-qr-close"
                    filled: false
                    text: Localization.texts.t("close")
                    onClicked: DialogService.closeFor(root.model, false)
                }
                Button {
                    objectName: "payment-qr-copy"
                    filled: false
                    text: Localization.texts.t("copyLink")
                    onClicked: if (root.model) root.model.copyLink()
                }
            }
        }
    }
}
