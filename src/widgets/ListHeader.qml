import QtQuick
import Kestivo.Ui
import Kestivo

// A section's title (and subtitle) with its actions; the skin's header when
// it has a row kit and there is no subtitle.
Item {
    id: header
    property string title: ""
    property string subtitle: ""
    property list<string> actions
    property real space: 4
    readonly property bool kitLook: RowKit.hasKit && RowKit.header != "" && header.subtitle === ""

    implicitWidth: 320
    implicitHeight: header.kitLook ? kitHeader.implicitHeight : column.implicitHeight + 32

    Loader {
        id: kitHeader
        x: 16
        width: parent.width - 32
        active: header.kitLook
        source: RowKit.header
        onLoaded: {
            item.title = Qt.binding(() => header.title)
            item.actions = Qt.binding(() => header.actions)
        }
    }
    Item {
        visible: !header.kitLook
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.topMargin: 24
        anchors.rightMargin: 8
        anchors.bottomMargin: 8
        Column {
            id: column
            anchors.left: parent.left
            anchors.right: actionRow.left
            anchors.verticalCenter: parent.verticalCenter
            Text {
                textFormat: Text.PlainText
                objectName: "list-header-title"
                text: header.title
                color: Theme.withAlpha(Theme.textSecondary, 0.8)
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                textFormat: Text.PlainText
                visible: header.subtitle !== ""
                text: header.subtitle
                color: Theme.textDim
                font.pixelSize: 12
            }
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 8
            spacing: header.space
            Repeater {
                model: header.actions
                delegate: Loader {
                    required property string modelData
                    source: modelData
                }
            }
        }
    }
}
