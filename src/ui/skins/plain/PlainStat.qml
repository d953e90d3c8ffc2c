import QtQuick
import Kestivo.Ui

// One speed of the plain home's status block: the arrow, then the value
// over its label.
Row {
    id: stat
    property string icon: ""
    property string label: ""
    property string value: ""
    property color ink: Theme.onPrimary
    property color dimInk: Theme.onPrimary
    spacing: 6

    AppIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: stat.icon
        size: 18
        color: stat.dimInk
    }
    Column {
        width: stat.width - 24
        Text {
            objectName: "plain-stat-value"
            width: parent.width
            text: stat.value
            textFormat: Text.PlainText
            color: stat.ink
            font.pixelSize: Math.round(18 * TextScale.factor)
            font.weight: Font.DemiBold
            lineHeight: 1.3
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            text: stat.label
            textFormat: Text.PlainText
            color: stat.dimInk
            font.pixelSize: Math.round(12 * TextScale.factor)
            lineHeight: 1.3
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
