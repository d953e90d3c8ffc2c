import QtQuick
import Kestivo.Ui
import Kestivo

// Edits one text; Reset (when the text is not the reset value at opening)
// and Submit. Enter submits.
Item {
    id: root
    required property InputDialogModel model

    CommonDialog {
        anchors.centerIn: parent
        title: root.model.title
        viewWidth: root.width
        viewHeight: root.height
        OutlinedField {
            objectName: "input-dialog-field"
            width: parent.width
            maxLines: 5
            accessibleName: root.model.title
            text: root.model.text
            errorText: root.model.errorText
            onTextChanged: root.model.text = text
            onSubmitted: root.model.submit()
            Component.onCompleted: {
                input.forceActiveFocus()
                input.cursorPosition = input.length
            }
        }
        actions: [
            Button {
                objectName: "input-dialog-reset"
                visible: root.model.showsReset
                filled: false
                text: Localization.texts.t("reset")
                onClicked: root.model.reset()
            },
            Button {
                objectName: "input-dialog-submit"
                filled: false
                text: Localization.texts.t("submit")
                onClicked: root.model.submit()
            }
        ]
    }
}
