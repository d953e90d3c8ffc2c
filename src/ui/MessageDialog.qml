import QtQuick
import Kestivo.Ui

// The message box: title, selectable message and its buttons.
Item {
    id: root
    required property MessageDialogModel model
    // A closed dialog fades out after its model is gone: every text is read
    // only while there is one.
    readonly property string titleText: root.model ? root.model.title : ""
    readonly property string messageText: root.model ? root.model.message : ""
    readonly property string cancelText: root.model ? root.model.cancelText : ""
    readonly property string confirmText: root.model ? root.model.confirmText : ""

    Rectangle {
        anchors.centerIn: parent
        width: column.width + 48
        height: column.height + 40
        radius: Theme.themed ? Theme.dialog.radius : Theme.radiusCard
        color: Theme.themed ? Theme.dialog.background : Theme.surface
        // The theme's dialogs are flat cards without an outline.
        border.width: Theme.themed ? 0 : 1
        border.color: Theme.border
        Accessible.role: Accessible.Dialog
        Accessible.name: root.titleText
        TapHandler { }

        Column {
            id: column
            x: 24
            y: 20
            width: 300
            spacing: 16
            Label {
                width: parent.width
                textFormat: Text.PlainText
                text: root.titleText
                color: Theme.themed ? Theme.dialog.title.color : Theme.textPrimary
                font.pixelSize: Theme.themed ? Theme.dialog.title.size : 18
                font.weight: Theme.themed ? Theme.dialog.title.weight : Font.DemiBold
                font.letterSpacing: Theme.themed ? Theme.dialog.title.letterSpacing : 0
                wrapMode: Text.Wrap
            }
            Flickable {
                width: parent.width
                height: Math.min(200, message.implicitHeight)
                contentHeight: message.implicitHeight
                clip: true
                TextEdit {
                    id: message
                    width: parent.width
                    textFormat: TextEdit.PlainText
                    text: root.messageText
                    readOnly: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: message.text
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.themed ? Theme.dialog.content.color : Theme.textSecondary
                    font.pixelSize: Theme.themed ? Math.round(Theme.dialog.content.size) : 14
                    font.letterSpacing: Theme.themed ? Theme.dialog.content.letterSpacing : 0
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "message-cancel"
                    visible: root.cancelText !== ""
                    filled: false
                    text: root.cancelText
                    onClicked: DialogService.closeFor(root.model, false)
                }
                Button {
                    objectName: "message-confirm"
                    filled: false
                    text: root.confirmText
                    onClicked: DialogService.closeFor(root.model, true)
                }
            }
        }
    }
}
