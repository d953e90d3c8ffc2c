import QtQuick
import Kestivo.Ui

// The picker's empty state: a framed box with a centred muted hint.
Item {
    id: empty
    property string hint: ""
    Rectangle {
        x: 16
        y: 4
        width: empty.width - 32
        height: empty.height - 8
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Theme.border
        Text {
            anchors.fill: parent
            anchors.margins: 8
            text: empty.hint
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: 13
        }
    }
}
