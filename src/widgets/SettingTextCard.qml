import QtQuick
import Kestivo.Ui
import Kestivo

// A settings choice as a plain card holding its text.
CommonCard {
    id: card
    property string label: ""
    radius: 12
    Accessible.name: card.label
    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 24
    Text {
        id: label
        textFormat: Text.PlainText
        x: 12
        y: 12
        text: card.label
        color: Theme.textPrimary
        font.pixelSize: 14
    }
}
