pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "Redeem Gift Card": the code and "Redeem now".
Item {
    id: sheet
    required property GiftCardSheetModel model
    property int sheetType: 0
    // Read through these: the model goes before the sheet has faded out.
    readonly property bool busy: sheet.model ? sheet.model.busy : false
    readonly property string code: sheet.model ? sheet.model.code : ""

    implicitWidth: 400
    implicitHeight: body.implicitHeight + 40

    Column {
        id: body
        x: 24
        y: 12
        width: sheet.width - 48
        spacing: 16

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.textSecondary, 0.4)
        }
        Item {
            width: body.width
            height: Math.max(title.implicitHeight, 32)
            Text {
                id: title
                anchors.left: parent.left
                anchors.right: close.left
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.texts.t("mineGiftCardRedeem")
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Item {
                id: close
                objectName: "gift-card-close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("close")
                Accessible.focusable: true
                Accessible.onPressAction: SheetService.close(undefined)
                AppIcon {
                    anchors.centerIn: parent
                    name: Theme.zuviIcon("close")
                    size: 22
                    color: Theme.textSecondary
                }
                TapHandler { onTapped: SheetService.close(undefined) }
            }
        }
        XBInputField {
            id: codeField
            objectName: "gift-card-code"
            width: body.width
            label: Localization.texts.t("mineGiftCardCode")
            hint: Localization.texts.t("mineGiftCardEnterCode")
            prefixIcon: "card_giftcard"
            text: sheet.code
            Connections {
                target: codeField.input
                function onTextEdited() { sheet.model.code = codeField.input.text }
            }
            onAccepted: sheet.model.redeemNow()
        }
        ZuviPrimaryButton {
            objectName: "gift-card-redeem"
            width: body.width
            label: Localization.texts.t("mineGiftCardRedeemNow")
            loading: sheet.busy
            pressAction: function() { sheet.model.redeemNow() }
        }
    }
}
