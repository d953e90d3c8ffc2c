import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// A text field with an outline of 4 px corners, a label in the outline, the
// error under it, and from one up to `maxLines` lines.
Item {
    id: field
    property alias text: area.text
    property alias input: area
    property string label: ""
    property string errorText: ""
    property int maxLines: 1
    /// The field's name for assistive technology where it has no label.
    property string accessibleName: field.label
    signal submitted()

    implicitWidth: 260
    implicitHeight: box.height + (field.errorText !== "" ? error.implicitHeight + 4 : 0) + 8

    Rectangle {
        id: box
        y: 8
        width: parent.width
        // Whole lines, up to maxLines; more scroll.
        height: Math.min(area.contentHeight, area.contentHeight / Math.max(area.lineCount, 1) * field.maxLines) + 32
        // A skin's theme fills the field and keeps a 1 px outline.
        radius: Theme.themed ? Theme.input.radius : 4
        color: Theme.themed ? Theme.input.fill : "transparent"
        border.width: Theme.themed ? 1 : (area.activeFocus ? 2 : 1)
        border.color: field.errorText !== "" ? (Theme.themed ? Theme.input.errorBorder : Theme.danger)
                    : (area.activeFocus ? (Theme.themed ? Theme.input.focusedBorder : Theme.primary)
                                        : (Theme.themed ? Theme.input.border : Theme.border))

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: 16
            contentHeight: area.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            T.TextArea {
                id: area
                objectName: "outlined-field-input"
                width: scroller.width
                // The text is drawn within the item: as tall as its lines, so
                // no descender (nor a comma) is cut off.
                implicitHeight: contentHeight
                padding: 0
                wrapMode: TextEdit.Wrap
                color: Theme.textPrimary
                font.pixelSize: 16
                selectionColor: Theme.themed ? Theme.textSelection.selection : Theme.withAlpha(Theme.primary, 0.3)
                Accessible.name: field.accessibleName
                Accessible.description: field.errorText
                Keys.onReturnPressed: event => {
                    if (field.maxLines === 1 || !(event.modifiers & Qt.ShiftModifier)) field.submitted()
                    else event.accepted = false
                }
                Keys.onEnterPressed: field.submitted()
            }
        }
    }
    Rectangle {
        visible: field.label !== ""
        x: 12
        y: 8 - height / 2
        width: labelText.implicitWidth + 8
        height: labelText.implicitHeight
        // The label sits on the outline, over what is behind the field.
        color: Theme.themed ? Theme.input.fill : (Theme.dark ? Theme.surface : "#FFFFFF")
        radius: Theme.themed ? 3 : 0
        Text {
            id: labelText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: field.label
            font.pixelSize: 12
            color: field.errorText !== "" ? Theme.danger : (area.activeFocus ? Theme.primary : Theme.textSecondary)
        }
    }
    Text {
        id: error
        textFormat: Text.PlainText
        objectName: "outlined-field-error"
        visible: field.errorText !== ""
        anchors.top: box.bottom
        anchors.topMargin: 4
        x: 16
        width: parent.width - 32
        text: field.errorText
        color: Theme.danger
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
