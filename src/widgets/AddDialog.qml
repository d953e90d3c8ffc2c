import QtQuick
import Kestivo.Ui
import Kestivo

// Enters or edits one labelled entry of a list; Confirm checks it first.
Item {
    id: root
    required property AddDialogModel model

    CommonDialog {
        anchors.centerIn: parent
        title: root.model.title
        viewWidth: root.width
        viewHeight: root.height
        OutlinedField {
            objectName: "add-dialog-field"
            width: parent.width
            maxLines: 3
            label: root.model.label
            text: root.model.text
            errorText: root.model.errorText
            onTextChanged: root.model.text = text
            Component.onCompleted: {
                input.forceActiveFocus()
                input.cursorPosition = input.length
            }
        }
        actions: [
            Button {
                objectName: "add-dialog-confirm"
                filled: false
                text: Localization.texts.t("confirm")
                onClicked: root.model.confirm()
            }
        ]
    }
}
