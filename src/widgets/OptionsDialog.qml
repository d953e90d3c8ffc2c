pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// Picks one option: a radio row per option; choosing closes the dialog.
Item {
    id: root
    required property OptionsDialogModel model

    CommonDialog {
        anchors.centerIn: parent
        title: root.model.title
        viewWidth: root.width
        viewHeight: root.height
        contentPadding: 16
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: root.model.texts
                delegate: T.ItemDelegate {
                    id: row
                    required property int index
                    required property string modelData
                    objectName: "option-" + index
                    width: rows.width
                    implicitHeight: 48
                    leftPadding: 12
                    rightPadding: 16
                    Accessible.name: row.modelData
                    Accessible.selectable: true
                    Accessible.selected: row.index === root.model.selectedIndex
                    Accessible.onPressAction: root.model.choose(row.index)
                    onClicked: root.model.choose(index)
                    contentItem: Row {
                        spacing: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: row.index === root.model.selectedIndex ? Theme.primary : Theme.textSecondary
                            Rectangle {
                                anchors.centerIn: parent
                                width: 10
                                height: 10
                                radius: 5
                                color: Theme.primary
                                visible: row.index === root.model.selectedIndex
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData
                            color: Theme.textPrimary
                            font.pixelSize: 16
                        }
                    }
                    background: Rectangle {
                        color: row.down ? Theme.withAlpha(Theme.textPrimary, 0.06) : "transparent"
                    }
                }
            }
        }
    }
}
