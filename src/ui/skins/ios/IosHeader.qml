import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// A section title: small grey text level with the rows' content, with
// optional actions after it: views given as children, or components named
// by address in `actions`.
Item {
    id: header
    property string title: ""
    property list<string> actions
    default property alias actionItems: actionRow.data

    implicitHeight: 22 + Math.max(titleText.implicitHeight, actionRow.implicitHeight) + 7

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 22
        anchors.bottomMargin: 7
        spacing: 0
        Text {
            id: titleText
            objectName: "ios-header-text"
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Theme.textSecondary
            font.pixelSize: Math.round(13 * TextScale.factor)
            lineHeight: 1.25
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            id: actionRow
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
