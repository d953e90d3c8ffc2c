import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A group's header in the list style: its name over its type and chosen
// node; while expanded, locate and test buttons; always the fold chevron.
// A tap anywhere folds or unfolds the group.
Rectangle {
    id: header
    property string group: ""
    property string typeName: ""
    property string chosen: ""
    property bool expanded: false
    /// The application's text scale: the page measures the header with it.
    property real textScale: 1
    signal toggled()
    signal locate()
    signal test()

    radius: 16 * ((header.textScale - 1) * 0.5 + 1)
    color: Theme.surfaceAlt
    border.width: 1
    border.color: Theme.border
    // The whole header folds the group, its chevron included: one entry.
    Accessible.role: Accessible.Button
    Accessible.name: header.group
    Accessible.description: header.chosen.length > 0 ? header.typeName + " · " + header.chosen : header.typeName
    Accessible.focusable: true
    Accessible.onPressAction: header.toggled()

    TapHandler { onTapped: header.toggled() }

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.height - 24
        height: width
        radius: Theme.zuviR(12, Theme.revision)
        color: Theme.withAlpha(Theme.primary, 0.14)
        AppIcon {
            anchors.centerIn: parent
            name: "language"
            size: tile.width - 12
            color: Theme.primary
        }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 16
        anchors.right: buttons.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Label {
            width: parent.width
            text: header.group
            textFormat: Text.PlainText
            font.pixelSize: Math.round(16 * header.textScale)
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            text: header.chosen.length > 0 ? header.typeName + " · " + header.chosen : header.typeName
            textFormat: Text.PlainText
            font.pixelSize: Math.round(12 * header.textScale)
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        AppIcon {
            objectName: "group-locate"
            visible: header.expanded
            name: "adjust"
            size: 22
            color: Theme.textSecondary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("selected")
            Accessible.focusable: true
            Accessible.onPressAction: header.locate()
            TapHandler { onTapped: header.locate() }
        }
        AppIcon {
            objectName: "group-test"
            visible: header.expanded
            name: "network_ping"
            size: 22
            color: Theme.textSecondary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("xboardTestLatency")
            Accessible.focusable: true
            Accessible.onPressAction: header.test()
            TapHandler { onTapped: header.test() }
        }
        Item { width: header.expanded ? 6 : 4; height: 1 }
        Rectangle {
            width: 36
            height: 36
            radius: 18
            color: Theme.withAlpha(Theme.primary, 0.12)
            AppIcon {
                anchors.centerIn: parent
                name: "expand_more"
                size: 22
                color: Theme.primary
                rotation: header.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
            }
        }
    }
}
