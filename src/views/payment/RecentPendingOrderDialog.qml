import QtQuick
import Kestivo
import Kestivo.Ui

// Asked before a new order while a recent one is unpaid: wait for a payment
// that may still arrive, or cancel it and order anew. Only its buttons answer.
Item {
    id: root
    required property RecentPendingOrderDialogModel model
    readonly property string titleText: root.model ? root.model.title : ""
    readonly property string bodyText: root.model ? root.model.body : ""

    Rectangle {
        anchors.centerIn: parent
        width: column.width + 48
        height: column.height + 40
        radius: Theme.themed ? Theme.dialog.radius : Theme.radiusCard
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: root.titleText
        TapHandler { }

        Column {
            id: column
            x: 24
            y: 20
            width: Math.min(root.width - 96, 320)
            spacing: 16
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.titleText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Label {
                objectName: "recent-order-body"
                width: parent.width
                wrapMode: Text.Wrap
                text: root.bodyText
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.textPrimary
            }
            // Right-aligned; a pair too wide for the card wraps, the filled
            // button staying on the right.
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                Button {
                    objectName: "recent-order-wait"
                    text: Localization.texts.t("recentPendingOrderWait")
                    onClicked: DialogService.closeFor(root.model, false)
                }
                Button {
                    objectName: "recent-order-cancel"
                    filled: false
                    text: Localization.texts.t("recentPendingOrderCancel")
                    onClicked: DialogService.closeFor(root.model, true)
                }
            }
        }
    }
}
