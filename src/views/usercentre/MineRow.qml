pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// One row of the account page's cards: icon, title, an optional text at the
// end and a chevron; drawn by the skin's row kit when it has one.
ListItem {
    id: mineRow
    property string rowId: ""
    property string info: ""

    objectName: "mine-row-" + mineRow.rowId
    rowKind: "plain"
    trailing: trailingView

    Component {
        id: trailingView
        Row {
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: mineRow.info !== ""
                text: mineRow.info
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 13
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 20
                color: Theme.textSecondary
            }
        }
    }
}
