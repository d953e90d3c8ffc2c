import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The chain sheets' dense outlined field: a label above, an optional hint
// inside, a password echo for secrets, one or several lines.
Item {
    id: field
    property string label: ""
    property string hint: ""
    property bool secret: false
    property bool multiLine: false
    property int lines: 5
    property bool mono: false
    property int maximumLength: 32767
    property int inputMethodHints: Qt.ImhNone
    property string text: ""
    signal edited(string text)
    signal submitted()

    function focusInput() {
        if (field.multiLine)
            area.forceActiveFocus()
        else
            line.forceActiveFocus()
    }

    implicitWidth: 260
    implicitHeight: caption.implicitHeight + 4 + box.height

    Text {
        id: caption
        text: field.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 12
        elide: Text.ElideRight
        width: parent.width
    }
    Rectangle {
        id: box
        y: caption.implicitHeight + 4
        width: parent.width
        height: field.multiLine ? field.lines * 18 + 16 : 40
        radius: 6
        color: "transparent"
        border.width: (line.activeFocus || area.activeFocus) ? 2 : 1
        border.color: (line.activeFocus || area.activeFocus) ? Theme.primary : Theme.border

        T.TextField {
            id: line
            objectName: "chain-field-input"
            visible: !field.multiLine
            anchors.fill: parent
            leftPadding: 12
            rightPadding: 12
            verticalAlignment: TextInput.AlignVCenter
            text: field.text
            maximumLength: field.maximumLength
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.inputMethodHints
            color: Theme.textPrimary
            font.pixelSize: 14
            selectionColor: Theme.withAlpha(Theme.primary, 0.3)
            Accessible.name: field.label
            // Assistive technology reads a secret's mask, never the secret.
            SecretEntry { input: line }
            onTextEdited: field.edited(line.text)
            onAccepted: field.submitted()
        }
        Flickable {
            id: scroller
            visible: field.multiLine
            anchors.fill: parent
            anchors.margins: 8
            contentHeight: area.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            T.TextArea {
                id: area
                objectName: "chain-field-area"
                width: scroller.width
                padding: 0
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: field.text
                color: Theme.textPrimary
                font.pixelSize: field.mono ? 13 : 14
                font.family: field.mono ? "monospace" : caption.font.family
                selectionColor: Theme.withAlpha(Theme.primary, 0.3)
                Accessible.name: field.label
                onTextChanged: if (area.activeFocus || area.text !== field.text) field.edited(area.text)
            }
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: field.multiLine ? 8 : 12
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: field.multiLine ? 8 : (box.height - height) / 2
            visible: (field.multiLine ? area.text : line.text).length === 0
            text: field.hint
            textFormat: Text.PlainText
            wrapMode: field.multiLine ? Text.WrapAnywhere : Text.NoWrap
            color: Theme.textDim
            font.pixelSize: field.mono ? 13 : 14
            font.family: field.mono ? "monospace" : caption.font.family
            elide: Text.ElideRight
        }
    }
}
