import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The route bar above the proxies pages: the selected route's name on a
// band tinted with the accent; a tap opens the route sheet. Without routes
// on offer it takes no room.
Rectangle {
    id: bar
    property NodeLinePickerModel picker: null
    property color background: Theme.bgTop
    readonly property bool shown: bar.picker !== null && bar.picker.available
    readonly property color accent: bar.shown ? bar.picker.accent(bar.background, 0.1, Theme.revision) : Theme.primary

    visible: bar.shown
    height: bar.shown ? 44 : 0
    color: bar.shown ? bar.picker.tinted(bar.background, 0.1, Theme.revision) : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: caption.text
    Accessible.description: bar.shown ? bar.picker.currentName : ""
    Accessible.focusable: true
    Accessible.onPressAction: if (bar.shown) bar.picker.openSheet()

    AppIcon {
        id: routeIcon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "alt_route"
        size: 20
        color: bar.accent
    }
    Label {
        id: caption
        anchors.left: routeIcon.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: Localization.texts.t("nodeLine")
        font.pixelSize: 14
        font.weight: 600
        color: bar.accent
    }
    Label {
        objectName: "node-line-current"
        anchors.left: caption.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: bar.shown ? bar.picker.currentName : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 14
        font.weight: 600
        color: bar.accent
    }
    AppIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "expand_more"
        size: 20
        color: bar.accent
    }
    TapHandler {
        enabled: bar.shown
        onTapped: bar.picker.openSheet()
    }
}
