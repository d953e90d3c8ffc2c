import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// A plain section title: grey text with 20 above and 8 below, with
// optional actions after it (views given as children, or components named
// by address in `actions`); a section places it 16 in, level with the rows'
// content.
Item {
    id: header
    property string title: ""
    property list<string> actions
    default property alias actionItems: actionRow.data

    implicitHeight: 20 + Math.max(titleText.implicitHeight, actionRow.implicitHeight) + 8

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 20
        anchors.bottomMargin: 8
        spacing: 0
        Text {
            id: titleText
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Theme.textSecondary
            objectName: "plain-header-text"
            font.pixelSize: Math.round(14 * TextScale.factor)
            lineHeight: 1.4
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
