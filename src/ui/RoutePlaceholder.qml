import QtQuick
import Kestivo.Ui

// The page of a route whose page is not there yet: the route's title, in the
// interface language, on the page background.
Rectangle {
    id: page
    /// The message key of the route's title.
    required property string titleKey
    objectName: "route-placeholder"
    color: Theme.bgTop

    Label {
        objectName: "route-placeholder-title"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 24
        text: SkinTexts.text(page.titleKey, SkinTexts.revision)
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
