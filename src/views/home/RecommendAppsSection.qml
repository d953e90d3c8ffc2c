pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The row of apps the provider recommends: round logo (a letter avatar
// without one, or when it fails) above the name; a tap opens the download
// address. Nothing at all without apps.
Item {
    id: section
    required property RecommendAppsModel model
    property real leftPadding: 10
    property real topPadding: 8
    property real rightPadding: 10
    property real bottomPadding: 0
    property color onBackground: section.HomeOnBackgroundScope.color

    visible: section.model.apps.length > 0
    implicitHeight: visible ? list.height + section.topPadding + section.bottomPadding : 0

    ListView {
        id: list
        objectName: "recommend-apps-list"
        x: section.leftPadding
        y: section.topPadding
        width: section.width - section.leftPadding - section.rightPadding
        height: 92
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: section.model.apps
        delegate: Item {
            id: item
            required property var modelData
            required property int index
            objectName: "recommend-app-" + item.index
            width: 68
            height: list.height
            readonly property color placeholder: Theme.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.04)
            readonly property bool showLogo: item.modelData.logo !== "" && logo.status !== Image.Error
            Accessible.role: Accessible.ListItem
            Accessible.name: item.modelData.name
            Accessible.focusable: true
            Accessible.onPressAction: section.model.open(item.modelData.url)

            Rectangle {
                id: circle
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                radius: 24
                color: item.showLogo || item.modelData.initial === ""
                       ? item.placeholder
                       : (Theme.dark ? item.modelData.fillDark : item.modelData.fillLight)
                // Loads the logo (through the engine's image cache); the
                // canvas below draws it cropped to the circle, which also
                // works on the software scene graph.
                Image {
                    id: logo
                    visible: false
                    source: item.modelData.logo !== "" ? item.modelData.logo : ""
                    asynchronous: true
                    onStatusChanged: if (status === Image.Ready) roundLogo.requestPaint()
                }
                Canvas {
                    id: roundLogo
                    objectName: "recommend-app-logo-" + item.index
                    anchors.fill: parent
                    visible: item.showLogo && logo.status === Image.Ready
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const w = logo.implicitWidth, h = logo.implicitHeight
                        if (w <= 0 || h <= 0)
                            return
                        const side = Math.min(w, h)
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
                        ctx.clip()
                        ctx.drawImage(logo, (w - side) / 2, (h - side) / 2, side, side, 0, 0, width, height)
                    }
                }
                Text {
                    objectName: "recommend-app-initial-" + item.index
                    anchors.centerIn: parent
                    visible: !item.showLogo && item.modelData.initial !== ""
                    textFormat: Text.PlainText
                    text: item.modelData.initial
                    font.pixelSize: 20
                    font.bold: true
                    color: Theme.dark ? item.modelData.inkDark : item.modelData.inkLight
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !item.showLogo && item.modelData.initial === ""
                    name: "apps"
                    size: 22
                    color: Theme.primary
                }
            }
            Text {
                anchors.top: circle.bottom
                anchors.topMargin: 6
                width: parent.width
                text: item.modelData.name
                textFormat: Text.PlainText
                color: section.onBackground
                font.pixelSize: 11
                lineHeight: 1.15
                horizontalAlignment: Text.AlignHCenter
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            TapHandler {
                onTapped: section.model.open(item.modelData.url)
            }
        }
    }
}
