import QtQuick
import Kestivo.Ui

// The empty-state text of a list, centred and bold.
Text {
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Theme.textPrimary
    font.pixelSize: 16
    font.weight: Font.Bold
    wrapMode: Text.Wrap
}
