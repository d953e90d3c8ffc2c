import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The page of a route whose page is not there yet: the route's title, in the
// interface language, on the page background, and, when it was opened above
// another page, a back button to that page (a full-window page has no tab
// bar to leave by).
Rectangle {
    id: page
    /// The message key of the route's title.
    required property string titleKey
    readonly property bool pushed: page.T.StackView.index > 0
    objectName: "route-placeholder"
    color: Theme.bgTop

    Button {
        objectName: "route-placeholder-back"
        visible: page.pushed
        x: 4
        y: 12
        filled: false
        iconName: "arrow_back"
        iconSize: 24
        iconColor: Theme.textPrimary
        Accessible.name: SkinTexts.text("back", SkinTexts.revision)
        onClicked: Router.pop()
    }
    Label {
        objectName: "route-placeholder-title"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 24
        textFormat: Text.PlainText
        text: SkinTexts.text(page.titleKey, SkinTexts.revision)
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
