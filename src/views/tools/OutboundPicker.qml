pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The outbounds a program can take: the groups (with DIRECT and REJECT),
// then single nodes with their type.
Rectangle {
    id: picker
    required property OutboundPickerModel model

    implicitHeight: Math.min(content.implicitHeight + 32, 560)
    color: Theme.dark ? Theme.surface : "#FFFFFF"

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: content
            y: 16
            width: picker.width
            Text {
                x: 16
                textFormat: Text.PlainText
                text: picker.model.groupsCaption
                color: Theme.textSecondary
                font.pixelSize: 12
            }
            Repeater {
                model: picker.model.groups
                delegate: ListItem {
                    required property string modelData
                    objectName: "outbound-" + modelData
                    width: content.width
                    title: modelData
                    onTapped: SheetService.close(modelData)
                }
            }
            Text {
                x: 16
                visible: picker.model.nodes.length > 0
                textFormat: Text.PlainText
                text: picker.model.nodesCaption
                color: Theme.textSecondary
                font.pixelSize: 12
            }
            Repeater {
                model: picker.model.nodes
                delegate: ListItem {
                    id: node
                    required property var modelData
                    width: content.width
                    title: node.modelData.name
                    subtitle: node.modelData.type
                    onTapped: SheetService.close(node.modelData.name)
                }
            }
        }
    }
}
