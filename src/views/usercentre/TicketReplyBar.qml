import QtQuick
import Kestivo.Ui
import Kestivo

// Close, the image control, the reply field (one to four lines) and send;
// send shows progress and is disabled while a reply goes out. Until the staff
// have answered the user's last message, the field, the image control and
// send are disabled and the field says the ticket awaits their reply.
Rectangle {
    id: replyBar
    required property TicketDetailPageModel model

    height: Math.max(field.height, 40) + 16
    color: Theme.dark ? Theme.surface : "#FFFFFF"

    Row {
        id: row
        x: 8
        y: 8
        width: replyBar.width - 16
        spacing: 4

        Item {
            objectName: "ticket-close"
            width: 40
            height: 40
            anchors.bottom: parent.bottom
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("closeTicket")
            Accessible.focusable: true
            Accessible.onPressAction: replyBar.model.closeTicket()
            AppIcon {
                anchors.centerIn: parent
                name: Theme.zuviIcon("lock")
                size: 22
                color: Theme.textSecondary
            }
            TapHandler { onTapped: replyBar.model.closeTicket() }
        }
        TicketImageButton {
            anchors.bottom: parent.bottom
            enabled: !replyBar.model.waitingForStaff
            opacity: enabled ? 1 : 0.4
            attach: replyBar.model.attach
            namePrefix: "ticket"
            spinnerSize: 20
        }
        Rectangle {
            id: field
            width: row.width - x - send.width - row.spacing
            height: Math.min(input.contentHeight, input.contentHeight / Math.max(input.lineCount, 1) * 4) + 20
            radius: Theme.zuviR(20, Theme.revision)
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? Theme.primary : Theme.border
            Flickable {
                id: scroller
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                contentHeight: input.contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: input
                    objectName: "ticket-reply"
                    width: scroller.width
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    readOnly: replyBar.model.waitingForStaff
                    visible: !replyBar.model.waitingForStaff
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    selectByMouse: true
                    selectionColor: Theme.withAlpha(Theme.primary, 0.3)
                    text: replyBar.model.replyText
                    Accessible.role: Accessible.EditableText
                    Accessible.name: Localization.texts.t("typeReplyHint")
                    onTextChanged: if (replyBar.model.replyText !== input.text) replyBar.model.replyText = input.text
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y < scroller.contentY)
                            scroller.contentY = cursorRectangle.y
                        else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                            scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height
                    }
                }
            }
            Text {
                objectName: "ticket-reply-hint"
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text === "" || replyBar.model.waitingForStaff
                textFormat: Text.PlainText
                text: replyBar.model.waitingForStaff ? Localization.texts.t("ticketAwaitingReply")
                                                     : Localization.texts.t("typeReplyHint")
                font.pixelSize: 14
                color: Theme.textDim
            }
        }
        Rectangle {
            id: send
            objectName: "ticket-send"
            anchors.bottom: parent.bottom
            width: 40
            height: 40
            radius: 20
            enabled: !replyBar.model.waitingForStaff
            color: replyBar.model.sending || !enabled ? Theme.withAlpha(Theme.primary, 0.5) : Theme.primary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("onlineSupportSend")
            Accessible.focusable: true
            Accessible.onPressAction: if (send.enabled && !replyBar.model.sending) replyBar.model.sendReply()
            AppIcon {
                anchors.centerIn: parent
                visible: !replyBar.model.sending
                name: Theme.zuviIcon("send")
                size: 20
                color: "#FFFFFF"
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: replyBar.model.sending
                size: 18
                color: "#FFFFFF"
            }
            TapHandler {
                enabled: !replyBar.model.sending
                onTapped: replyBar.model.sendReply()
            }
        }
    }

    Connections {
        target: replyBar.model
        function onCaretToEnd() {
            input.cursorPosition = input.length
            input.deselect()
        }
    }
}
