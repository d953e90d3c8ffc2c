pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The labelled text field of the account forms: filled, outlined in every
// state (wider when focused, red with an error), an optional icon before the
// text and a view after it (a show-password toggle, a send-code button).
// `validator` (text -> error text, empty when fine) runs on `validate()`.
Column {
    id: field
    property alias text: input.text
    property alias input: input
    property string label: ""
    property string hint: ""
    property string prefixIcon: ""
    property Component suffix: null
    property bool obscureText: false
    property int inputMethodHints: Qt.ImhNone
    property var validator: null
    property string errorText: ""
    readonly property bool hasError: field.errorText !== ""
    readonly property color variantInk: Theme.textSecondary

    signal accepted()

    function validate() {
        // Called through a local: the linter cannot tell a function held in a
        // var property from a method.
        const check = field.validator
        field.errorText = check ? (check(input.text) || "") : ""
        return field.errorText === ""
    }

    spacing: 6
    width: 320

    Text {
        objectName: "xb-input-label"
        visible: field.label !== ""
        textFormat: Text.PlainText
        text: field.label
        color: field.variantInk
        font.pixelSize: 13
    }
    Rectangle {
        id: box
        objectName: "xb-input-box"
        width: field.width
        height: input.implicitHeight + 32
        radius: Theme.zuviR(14, Theme.revision)
        opacity: field.enabled ? 1 : 0.6
        color: Theme.dark ? Theme.surfaceAlt : Theme.zuviTone("#f5f7fa", Theme.revision)
        border.width: input.activeFocus ? 1.5 : 1
        border.color: field.hasError ? Theme.danger
                                     : (input.activeFocus ? Theme.primary
                                                          : (Theme.dark ? Theme.border : Theme.zuviTone("#e0e5ec", Theme.revision)))

        AppIcon {
            id: prefix
            visible: field.prefixIcon !== ""
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: field.prefixIcon
            size: 20
            color: field.variantInk
        }
        T.TextField {
            id: input
            anchors.left: prefix.visible ? prefix.right : parent.left
            anchors.leftMargin: prefix.visible ? 12 : 18
            anchors.right: suffixLoader.active ? suffixLoader.left : parent.right
            anchors.rightMargin: suffixLoader.active ? 8 : 18
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            // As tall as the hint's lines: a long hint in a narrow field
            // wraps instead of being cut, and the box keeps its height as
            // the first letter replaces the hint.
            implicitHeight: Math.max(input.contentHeight, 22, hintText.implicitHeight)
            verticalAlignment: TextInput.AlignVCenter
            enabled: field.enabled
            color: Theme.textPrimary
            font.pixelSize: 16
            selectionColor: Theme.withAlpha(Theme.primary, 0.3)
            selectedTextColor: Theme.textPrimary
            echoMode: field.obscureText ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.inputMethodHints
            Accessible.name: field.label !== "" ? field.label : field.hint
            // Qt blanks the name of a field it marks as a password edit; the
            // name here is the label or hint, never the text.
            Accessible.onPasswordEditChanged: if (input.Accessible.passwordEdit) input.Accessible.passwordEdit = false
            // Assistive technology reads the mask, never the password.
            SecretEntry { input: input }
            cursorDelegate: Rectangle {
                width: 1.5
                color: Theme.primary
                visible: input.cursorVisible
            }
            onAccepted: field.accepted()
            onTextEdited: if (field.hasError) field.validate()

            Text {
                id: hintText
                objectName: "xb-input-hint"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text === "" && !input.preeditText
                textFormat: Text.PlainText
                text: field.hint
                color: Theme.withAlpha(field.variantInk, 0.6)
                // A hint longer than the field: a size smaller, then wrapped.
                font.pixelSize: hintWidth.advanceWidth > input.width ? 13 : 16
                wrapMode: Text.Wrap
                TextMetrics {
                    id: hintWidth
                    font.pixelSize: 16
                    text: field.hint
                }
            }
        }
        ComponentHost {
            id: suffixLoader
            active: field.suffix !== null
            sourceComponent: field.suffix
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        objectName: "xb-input-error"
        visible: field.hasError
        width: field.width
        leftPadding: 18
        textFormat: Text.PlainText
        text: field.errorText
        color: Theme.danger
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
