pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// Frames a sheet's body for where it is shown (`type`: 0 bottom sheet, 1
// side sheet, 2 page): a bottom sheet gets a drag handle and a centred title
// without a back button; a side sheet without actions a close button and no
// back button; otherwise the page frame with its back button.
Item {
    id: sheet
    property int type: 0
    property string title: ""
    property list<string> actions
    default property alias body: bodyHolder.data
    readonly property bool atBottom: sheet.type === 0

    signal closeRequested()

    implicitWidth: 360
    implicitHeight: sheet.atBottom ? bottomColumn.implicitHeight : 400

    Column {
        id: bottomColumn
        visible: sheet.atBottom
        width: parent.width
        topPadding: 16
        Rectangle {
            objectName: "sheet-drag-handle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 4
            radius: 2
            color: Theme.textSecondary
        }
        Item {
            width: parent.width
            height: 56
            Text {
                textFormat: Text.PlainText
                objectName: "sheet-title"
                anchors.centerIn: parent
                text: sheet.title
                color: Theme.textPrimary
                font.pixelSize: 20
                font.weight: Font.Medium
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: sheet.actions
                    delegate: Loader {
                        required property string modelData
                        source: modelData
                    }
                }
            }
        }
        Item {
            id: bottomBody
            width: parent.width
            height: childrenRect.height
        }
    }
    ComponentHost {
        anchors.fill: parent
        active: !sheet.atBottom
        sourceComponent: CommonScaffold {
            title: sheet.title
            actions: sheet.actions
            color: Theme.surface
            showClose: sheet.type === 1 && sheet.actions.length === 0
            showBack: !(sheet.type === 1 && sheet.actions.length === 0)
            onBack: sheet.closeRequested()
            onCloseRequested: sheet.closeRequested()
            Item {
                id: scaffoldBody
                anchors.fill: parent
                Component.onCompleted: bodyHolder.parent = scaffoldBody
            }
        }
    }
    Item {
        id: bodyHolder
        parent: bottomBody
        width: parent ? parent.width : 0
        height: parent === bottomBody ? childrenRect.height : (parent ? parent.height : 0)
    }
}
