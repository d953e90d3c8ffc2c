import QtQuick
import Kestivo.Ui
import Kestivo

// A selectable card that shows one on/off flag of a rule.
CommonCard {
    id: card
    property string label: ""
    property bool on: false
    isSelected: card.on
    Text {
        textFormat: Text.PlainText
        padding: 12
        text: card.label
        color: card.on ? Theme.primary : Theme.textPrimary
        font.pixelSize: 14
    }
}
