import QtQuick
import Kestivo.Ui

// The failure dialog: the message (replaced by the diagnosis verdict when it
// arrives), the technical detail on request and the log export.
Item {
    id: root
    required property ErrorDetailModel model

    Rectangle {
        id: card
        objectName: "error-dialog"
        anchors.centerIn: parent
        width: Math.min(400, root.width - 72)
        height: column.implicitHeight + 28 + 18
        radius: Theme.zuviR(22, Theme.revision)
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
        Accessible.role: Accessible.Dialog
        Accessible.name: root.model.title
        TapHandler { }

        Column {
            id: column
            x: 24
            y: 28
            width: card.width - 48

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 58
                height: 58
                radius: 29
                color: Theme.withAlpha(Theme.danger, 0.12)
                AppIcon {
                    anchors.centerIn: parent
                    name: "priority_high"
                    size: 32
                    color: Theme.danger
                }
            }
            Item { width: 1; height: 16 }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: root.model.title
                font.pixelSize: 18
                font.weight: Font.Bold
                color: Theme.textPrimary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 10 }
            Flickable {
                width: parent.width
                height: Math.min(220, message.implicitHeight)
                contentHeight: message.implicitHeight
                clip: true
                TextEdit {
                    id: message
                    objectName: "error-message"
                    width: parent.width
                    textFormat: TextEdit.PlainText
                    text: root.model.shownMessage
                    readOnly: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: message.text
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    horizontalAlignment: TextEdit.AlignHCenter
                    font.pixelSize: 14
                    color: Theme.textSecondary
                }
            }
            Item { width: 1; height: 12; visible: root.model.diagnosing }
            Row {
                objectName: "error-diagnosing"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.model.diagnosing
                spacing: 8
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 12
                    running: root.model.diagnosing
                }
                Text {
                    textFormat: Text.PlainText
                    text: root.model.checkingText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
            Item { width: 1; height: 6; visible: root.model.detailText !== "" }
            Button {
                objectName: "error-detail-toggle"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.model.detailText !== ""
                filled: false
                height: 32
                text: root.model.detailsText
                fontSize: 12
                fontWeight: Font.Normal
                inkColor: Theme.textSecondary
                onClicked: root.model.toggleDetail()
                AppIcon {
                    anchors.left: parent.right
                    anchors.leftMargin: -10
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.model.detailOpen ? "expand_less" : "expand_more"
                    size: 16
                    color: Theme.textSecondary
                }
            }
            Rectangle {
                objectName: "error-detail"
                visible: root.model.detailOpen && root.model.detailText !== ""
                width: parent.width
                height: detail.implicitHeight + 20
                radius: Theme.zuviR(10, Theme.revision)
                color: Theme.withAlpha(Theme.textSecondary, 0.08)
                TextEdit {
                    id: detail
                    x: 12
                    y: 10
                    width: parent.width - 24
                    textFormat: TextEdit.PlainText
                    text: root.model.detailText
                    readOnly: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: detail.text
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    horizontalAlignment: TextEdit.AlignHCenter
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
            Item { width: 1; height: 22 }
            Button {
                objectName: "error-confirm"
                width: parent.width
                height: 46
                text: root.model.confirmText
                onClicked: DialogService.dismiss()
            }
            Item { width: 1; height: 6 }
            Button {
                objectName: "error-export"
                width: parent.width
                height: 42
                filled: false
                enabled: !root.model.exporting
                text: root.model.exporting ? root.model.exportingText : root.model.exportText
                fontSize: 13
                fontWeight: Font.Normal
                inkColor: Theme.textSecondary
                iconName: root.model.exporting ? "" : "file_download"
                onClicked: root.model.exportLog()
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    x: parent.width / 2 - 70
                    visible: root.model.exporting
                    running: root.model.exporting
                }
            }
        }
    }
}
