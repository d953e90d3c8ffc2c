import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// Asks for a program's executable name.
Item {
    id: root
    required property ProcessNameDialogModel model

    CommonDialog {
        anchors.centerIn: parent
        title: root.model.title
        viewWidth: root.width
        viewHeight: root.height

        Column {
            width: parent.width
            spacing: 8
            Rectangle {
                width: parent.width
                height: 44
                radius: 8
                color: "transparent"
                border.width: name.activeFocus ? 2 : 1
                border.color: name.activeFocus ? Theme.primary : Theme.border
                T.TextField {
                    id: name
                    objectName: "process-name-field"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    padding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    focus: true
                    Accessible.name: root.model.title
                    onAccepted: DialogService.close(name.text.trim())
                    Component.onCompleted: name.forceActiveFocus()
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: name.text === ""
                        textFormat: Text.PlainText
                        text: "chrome.exe"
                        color: Theme.textDim
                        font.pixelSize: 15
                    }
                }
            }
            Text {
                width: parent.width
                maximumLineCount: 3
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: root.model.explanation
                color: Theme.textSecondary
                font.pixelSize: 12
            }
        }

        actions: [
            Button {
                filled: false
                text: Localization.texts.t("cancel")
                onClicked: DialogService.dismiss()
            },
            Button {
                objectName: "process-name-confirm"
                filled: false
                text: Localization.texts.t("confirm")
                onClicked: DialogService.close(name.text.trim())
            }
        ]
    }
}
