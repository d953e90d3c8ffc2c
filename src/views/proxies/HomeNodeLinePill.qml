import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The home's route pill: the selected route's name between the route icon
// and a chevron, in the accent readable on the pill. Hidden without routes.
Rectangle {
    id: pill
    property NodeLinePickerModel picker: null
    property real pillHeight: 34
    property color fill: Theme.surface
    property color outline: Theme.border
    readonly property bool shown: pill.picker !== null && pill.picker.available
    readonly property color accent: pill.shown
        ? pill.picker.accent(Qt.tint(Theme.bgTop, pill.fill), 0, Theme.revision) : Theme.primary

    visible: pill.shown
    implicitWidth: content.implicitWidth + 24
    implicitHeight: pill.pillHeight
    radius: pill.pillHeight / 2
    color: pill.fill
    border.width: 1
    border.color: pill.outline
    Accessible.role: Accessible.Button
    Accessible.name: Localization.texts.t("nodeLine")
    Accessible.description: pill.shown ? pill.picker.currentName : ""
    Accessible.focusable: true
    Accessible.onPressAction: if (pill.shown) pill.picker.openSheet()

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            name: "alt_route"
            size: 17
            color: pill.accent
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.shown ? pill.picker.currentName : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: 600
            color: pill.accent
        }
        AppIcon {
            name: "expand_more"
            size: 17
            color: pill.accent
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    HoverHandler { id: hover }
    T.ToolTip {
        parent: pill
        visible: hover.hovered
        delay: 500
        y: -implicitHeight - 4
        padding: 8
        contentItem: Text {
            text: Localization.texts.t("nodeLine")
            color: Theme.onInverseSurface
            font.pixelSize: 12
        }
        background: Rectangle {
            radius: 4
            color: Theme.inverseSurface
        }
    }
    TapHandler {
        enabled: pill.shown
        onTapped: pill.picker.openSheet()
    }
}
