import QtQuick
import Kestivo.Ui
import Kestivo

// "Invite Link": the link as selectable text, "Copy link" and "Close".
Item {
    id: root
    required property InviteLinkDialogModel model

    Rectangle {
        id: card
        objectName: "invite-link-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: title.implicitHeight + link.implicitHeight + buttons.height + 72
        radius: Theme.zuviR(24, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("inviteLink")
        TapHandler { }

        Text {
            id: title
            x: 20
            y: 20
            width: card.width - 40
            wrapMode: Text.Wrap
            text: Localization.texts.t("inviteLink")
            color: Theme.textPrimary
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        TextEdit {
            id: link
            objectName: "invite-link-text"
            anchors.top: title.bottom
            anchors.topMargin: 12
            x: 20
            width: card.width - 40
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            text: root.model ? root.model.link : ""
            color: Theme.textPrimary
            selectionColor: Theme.withAlpha(Theme.primary, 0.3)
            font.family: "monospace"
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: link.text
        }
        Row {
            id: buttons
            anchors.top: link.bottom
            anchors.topMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
            Button {
                objectName: "invite-link-copy"
                filled: false
                text: Localization.texts.t("copyLink")
                Accessible.name: text
                onClicked: root.model.copy()
            }
            Button {
                objectName: "invite-link-close"
                filled: false
                text: Localization.texts.t("close")
                Accessible.name: text
                onClicked: root.model.close()
            }
        }
    }
}
