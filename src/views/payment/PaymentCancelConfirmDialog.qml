import QtQuick
import Kestivo
import Kestivo.Ui

// Asked before the waiting overlay cancels the order: an orange header and
// the warning that a payment already made cannot activate a cancelled order.
Item {
    id: root
    required property PaymentCancelConfirmModel model
    readonly property string titleText: root.model ? root.model.title : ""
    readonly property string warningText: root.model ? root.model.warning : ""
    // Deep enough that the white title and button text on it stay legible.
    readonly property color orange: "#EF6C00"

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        height: header.height + body.height + buttons.height + 48
        radius: Theme.zuviR(16, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: root.titleText
        TapHandler { }

        // The band follows the card's rounded top corners; its lower half is square.
        Rectangle {
            id: header
            width: parent.width
            height: 56
            radius: card.radius
            color: root.orange
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.height / 2
                color: root.orange
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 20
                spacing: 10
                AppIcon { name: "warning"; size: 24; color: "white" }
                Label {
                    width: header.width - 74
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: root.titleText
                    color: "white"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
            }
        }
        Rectangle {
            id: body
            anchors.top: header.bottom
            anchors.topMargin: 16
            x: 16
            width: parent.width - 32
            height: warning.implicitHeight + 24
            radius: 8
            color: Theme.withAlpha(root.orange, Theme.dark ? 0.18 : 0.1)
            AppIcon { id: info; x: 12; y: 12; name: "info"; size: 20; color: root.orange }
            Label {
                id: warning
                anchors.left: info.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 12
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.warningText
                font.pixelSize: 14
                color: Theme.textPrimary
            }
        }
        Row {
            id: buttons
            anchors.top: body.bottom
            anchors.topMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
            Button {
                objectName: "cancel-order-return"
                filled: false
                outlined: true
                text: Localization.texts.t("xboardReturn")
                onClicked: DialogService.closeFor(root.model, false)
            }
            Button {
                objectName: "cancel-order-continue"
                text: Localization.texts.t("continueCancel")
                fillColor: root.orange
                inkColor: "white"
                onClicked: DialogService.closeFor(root.model, true)
            }
        }
    }
}
