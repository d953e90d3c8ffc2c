import QtQuick
import Kestivo.Ui
import Kestivo

// A text whose emoji are drawn in the emoji font; clipped unless an elide
// mode is given.
Text {
    id: label
    property string plainText: ""
    textFormat: Text.StyledText
    text: TextTools.emojiRichText(label.plainText)
    color: Theme.textPrimary
    clip: label.elide === Text.ElideNone
}
