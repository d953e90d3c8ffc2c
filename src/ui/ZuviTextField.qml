pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The account pages' text field: filled, an icon before the text, an
// optional trailing view, outlines that follow focus and error. A
// `validator` (text -> error text, empty when fine) runs on `validate()`.
Item {
    id: field
    property alias text: input.text
    property alias input: input
    property string hint: ""
    property string icon: ""
    property Component suffix: null
    property bool obscureText: false
    property int inputMethodHints: Qt.ImhNone
    property var validator: null
    property string errorText: ""
    readonly property bool hasError: field.errorText !== ""

    signal accepted()

    // Runs the validator on the current text; true when it found nothing.
    function validate() {
        const check = field.validator
        field.errorText = check ? (check(input.text) || "") : ""
        return field.errorText === ""
    }

    implicitWidth: 320
    implicitHeight: box.height + (field.hasError ? errorLabel.implicitHeight + 6 : 0)
    activeFocusOnTab: false

    Rectangle {
        id: box
        objectName: "text-field-box"
        width: parent.width
        height: input.implicitHeight + 32
        radius: Theme.radiusField
        color: Theme.surfaceAlt
        border.width: input.activeFocus ? 1.4 : 1
        border.color: field.hasError ? Theme.danger : (input.activeFocus ? Theme.primary : Theme.border)

        AppIcon {
            id: prefix
            visible: field.icon !== ""
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: field.icon
            size: 20
            color: Theme.textSecondary
        }
        T.TextField {
            id: input
            anchors.left: prefix.visible ? prefix.right : parent.left
            anchors.leftMargin: prefix.visible ? 12 : 16
            anchors.right: suffixLoader.active ? suffixLoader.left : parent.right
            anchors.rightMargin: suffixLoader.active ? 8 : 16
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            implicitHeight: Math.max(input.contentHeight, 20)
            color: Theme.textPrimary
            font.pixelSize: 15
            selectionColor: Theme.themed ? Theme.textSelection.selection : Theme.withAlpha(Theme.primary, 0.3)
            selectedTextColor: Theme.textPrimary
            echoMode: field.obscureText ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.inputMethodHints
            Accessible.name: field.hint
            Accessible.description: field.errorText
            // Qt blanks the name of a field it marks as a password edit; the
            // name here is the hint, never the text, and the role still
            // follows the echo mode.
            Accessible.onPasswordEditChanged: if (input.Accessible.passwordEdit) input.Accessible.passwordEdit = false
            // Assistive technology reads the mask, never the password.
            SecretEntry { input: input }
            cursorDelegate: Rectangle {
                width: 1.5
                color: Theme.themed ? Theme.textSelection.cursor : Theme.primary
                visible: input.cursorVisible
            }
            onAccepted: field.accepted()
            onTextEdited: if (field.hasError) field.validate()

            // The hint is smaller than the text it stands for.
            Text {
                textFormat: Text.PlainText
                objectName: "text-field-hint"
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text === "" && !input.preeditText
                text: field.hint
                color: Theme.textDim
                font.pixelSize: 14
                elide: Text.ElideRight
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
        id: errorLabel
        textFormat: Text.PlainText
        objectName: "text-field-error"
        visible: field.hasError
        anchors.top: box.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.leftMargin: 12
        width: parent.width - 24
        text: field.errorText
        color: Theme.danger
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
