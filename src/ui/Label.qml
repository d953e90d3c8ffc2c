import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

T.Label {
    color: Theme.textPrimary
    font.pixelSize: 14
    linkColor: Theme.primary
}
