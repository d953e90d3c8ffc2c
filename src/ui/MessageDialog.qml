import QtQuick
import Kestivo.Ui

// The message box: title, selectable message and its buttons.
Item {
    id: root
    required property MessageDialogModel model

    Rectangle {
        anchors.centerIn: parent
        width: column.width + 48
        height: column.height + 40
        radius: Theme.radiusCard
        color: Theme.surface
        border.color: Theme.border
        TapHandler { }

        Column {
            id: column
            x: 24
            y: 20
            width: 300
            spacing: 16
            Label {
                width: parent.width
                text: root.model.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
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
                    text: root.model.message
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.textSecondary
                    font.pixelSize: 14
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "message-cancel"
                    visible: root.model.cancelText !== ""
                    filled: false
                    text: root.model.cancelText
                    onClicked: DialogService.closeFor(root.model, false)
                }
                Button {
                    objectName: "message-confirm"
                    filled: false
                    text: root.model.confirmText
                    onClicked: DialogService.closeFor(root.model, true)
                }
            }
        }
    }
}
