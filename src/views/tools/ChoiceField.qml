pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A text field that also offers a list of choices in a menu at most 250 high;
// choosing one puts it into the field, typing stays possible.
Item {
    id: field
    property alias text: input.text
    property string label: ""
    property string errorText: ""
    property list<string> choices
    signal edited(string text)

    implicitWidth: 200
    implicitHeight: input.implicitHeight

    OutlinedField {
        id: input
        objectName: field.objectName + "-input"
        width: parent.width
        label: field.label
        errorText: field.errorText
        onTextChanged: field.edited(input.text)
    }
    T.AbstractButton {
        objectName: field.objectName + "-open"
        x: parent.width - width - 4
        y: 8
        width: 40
        height: 50
        visible: field.choices.length > 0
        Accessible.role: Accessible.Button
        Accessible.name: Localization.texts.t("options")
        onClicked: menu.open()
        contentItem: AppIcon {
            name: "arrow_drop_down"
            color: Theme.textSecondary
        }
    }
    // A named type rather than an inline delegate: ids in a deferred
    // contentItem, even a delegate's, make the linter warn.
    component Choice: T.ItemDelegate {
        id: choice
        required property string modelData
        required property int index
        objectName: field.objectName + "-choice-" + choice.index
        width: ListView.view.width
        implicitHeight: 44
        leftPadding: 12
        Accessible.role: Accessible.ListItem
        Accessible.name: choice.modelData
        onClicked: {
            input.text = choice.modelData
            menu.close()
        }
        contentItem: Text {
            textFormat: Text.PlainText
            text: choice.modelData
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: Theme.textPrimary
            font.pixelSize: 15
        }
        background: Rectangle {
            color: choice.down ? Theme.withAlpha(Theme.textPrimary, 0.06) : "transparent"
        }
    }
    T.Popup {
        id: menu
        // Open, it holds the keyboard focus, so Esc reaches it.
        focus: true
        objectName: field.objectName + "-menu"
        y: 58
        width: field.width
        // The list, read through contentItem: an id inside a deferred part
        // makes the linter warn.
        readonly property ListView choiceList: menu.contentItem as ListView
        height: Math.min(250, (menu.choiceList ? menu.choiceList.contentHeight : 0) + 16)
        padding: 8
        // A tap beside the menu closes it and reaches nothing beneath, not
        // the dialog's backdrop either (see PopupShield).
        modal: true
        dim: true
        T.Overlay.modal: Item {}
        background: Rectangle {
            radius: 4
            color: Theme.dark ? Theme.surface : "#FFFFFF"
            border.width: 1
            border.color: Theme.border
            PopupShield {}
        }
        contentItem: ListView {
            clip: true
            model: field.choices
            boundsBehavior: Flickable.StopAtBounds
            delegate: Choice {}
        }
    }
}
