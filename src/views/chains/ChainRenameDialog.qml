pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The rename dialog of a chain or of an own node: one field, Cancel and
// Confirm; Enter confirms. Every way of closing answers once: `confirmed`
// with the text, or `dismissed`.
T.Popup {
    id: dialog
    // Open, it holds the keyboard focus, so Esc reaches it.
    focus: true
    property string label: ""
    property string hint: ""
    property int maximumLength: 30
    property string initialText: ""
    property bool answered: false
    signal confirmed(string text)
    signal dismissed()

    function ask(text) {
        dialog.initialText = text
        dialog.answered = false
        field.text = text
        field.currentText = text
        dialog.open()
    }
    function finish(accept) {
        if (dialog.answered)
            return
        dialog.answered = true
        const text = field.currentText
        dialog.close()
        if (accept)
            dialog.confirmed(text)
        else
            dialog.dismissed()
    }

    parent: T.Overlay.overlay
    modal: true
    dim: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 360)
    padding: 20
    implicitHeight: body.implicitHeight + topPadding + bottomPadding
    onOpened: field.focusInput()
    onClosed: dialog.finish(false)
    T.Overlay.modal: Rectangle { color: Theme.withAlpha("#000000", 0.35) }
    background: Rectangle {
        radius: 16
        color: Theme.surface
        PopupShield {}
    }
    // Not the deferred contentItem: the ids below stay plain.
    Column {
        id: body
        width: dialog.availableWidth
        spacing: 16
        Text {
            text: Localization.texts.t("rename")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        ChainTextField {
            id: field
            objectName: "chain-rename-field"
            property string currentText: dialog.initialText
            width: dialog.availableWidth
            label: dialog.label
            hint: dialog.hint
            maximumLength: dialog.maximumLength
            onEdited: text => field.currentText = text
            onSubmitted: dialog.finish(true)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "chain-rename-cancel"
                filled: false
                text: Localization.texts.t("cancel")
                onClicked: dialog.finish(false)
            }
            Button {
                objectName: "chain-rename-confirm"
                text: Localization.texts.t("confirm")
                onClicked: dialog.finish(true)
            }
        }
    }
}
