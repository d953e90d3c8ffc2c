import QtQuick
import Kestivo.Ui
import Kestivo

// A selectable card that shows one on/off flag of a rule.
CommonCard {
    id: card
    property string label: ""
    property bool on: false
    isSelected: card.on
    // Not checkable: a tap asks the rule to flip the flag, and the state
    // follows it. The button reports its checked state to a reader itself.
    checked: card.on
    Accessible.role: Accessible.CheckBox
    Accessible.name: card.label
    Text {
        textFormat: Text.PlainText
        padding: 12
        text: card.label
        color: card.on ? Theme.primary : Theme.textPrimary
        font.pixelSize: 14
    }
}
