import QtQuick
import Kestivo
import Kestivo.Ui

// "Confirm Logout": Cancel only closes; Logout answers true and the page
// signs out once the dialog is gone.
Item {
    id: root
    required property QtObject model
    readonly property color red: Theme.zuviTone("#ffe53935", Theme.revision)

    Rectangle {
        id: card
        objectName: "logout-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        height: title.implicitHeight + message.implicitHeight + buttons.height + 72
        radius: Theme.zuviR(16, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("confirmLogout")
        TapHandler { }

        Label {
            id: title
            x: 20
            y: 20
            width: card.width - 40
            wrapMode: Text.Wrap
            text: Localization.texts.t("confirmLogout")
            color: Theme.textPrimary
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Label {
            id: message
            anchors.top: title.bottom
            anchors.topMargin: 12
            x: 20
            width: card.width - 40
            wrapMode: Text.Wrap
            text: Localization.texts.t("logoutConfirmMsg")
            color: Theme.textSecondary
            font.pixelSize: 14
        }
        Row {
            id: buttons
            anchors.top: message.bottom
            anchors.topMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
            Button {
                objectName: "logout-cancel"
                anchors.verticalCenter: parent.verticalCenter
                filled: false
                outlined: true
                text: Localization.texts.t("cancel")
                onClicked: DialogService.closeFor(root.model, false)
            }
            Button {
                objectName: "logout-confirm"
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.texts.t("logout")
                fillColor: root.red
                inkColor: "white"
                onClicked: DialogService.closeFor(root.model, true)
            }
        }
    }
}
