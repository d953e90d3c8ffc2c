import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The frame of the kit's dialogs: a title, scrolling content at most 300
// wide (the view less 40) and 500 high (the view less 40), and a row of
// actions. `viewWidth`/`viewHeight` are the window's.
Rectangle {
    id: dialog
    property string title: ""
    property real viewWidth: 400
    property real viewHeight: 800
    property real contentPadding: 24
    default property alias content: body.data
    property alias actions: actionRow.data
    readonly property size contentBox: CommonLook.dialogContentSize(dialog.viewWidth, dialog.viewHeight)

    implicitWidth: dialog.contentBox.width + 2 * dialog.contentPadding
    implicitHeight: column.implicitHeight + 2 * dialog.contentPadding
    radius: Theme.themed ? Theme.dialog.radius : 28
    color: Theme.themed ? Theme.dialog.background : (Theme.dark ? Theme.surface : "#FFFFFF")

    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.title

    // Taps on the dialog stay with it (the barrier behind closes it).
    TapHandler {}

    Column {
        id: column
        x: dialog.contentPadding
        y: dialog.contentPadding
        spacing: 16
        Text {
            textFormat: Text.PlainText
            objectName: "dialog-title"
            width: dialog.contentBox.width
            text: dialog.title
            color: Theme.themed ? Theme.dialog.title.color : Theme.textPrimary
            font.pixelSize: Theme.themed ? Theme.dialog.title.size : 22
            font.weight: Theme.themed ? Theme.dialog.title.weight : Font.Normal
            font.letterSpacing: Theme.themed ? Theme.dialog.title.letterSpacing : 0
            wrapMode: Text.Wrap
            visible: dialog.title !== ""
        }
        Flickable {
            objectName: "dialog-content"
            width: dialog.contentBox.width
            height: Math.min(body.childrenRect.height, dialog.contentBox.height)
            contentHeight: body.childrenRect.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Item {
                id: body
                width: dialog.contentBox.width
                height: childrenRect.height
            }
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            spacing: 8
        }
    }
}
