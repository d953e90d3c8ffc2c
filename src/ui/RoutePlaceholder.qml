import QtQuick
import Kestivo.Ui

// The page of a route whose page is not there yet: its title on the page
// background.
Rectangle {
    id: page
    required property string title
    color: Theme.bgTop

    Label {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 24
        text: page.title
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
