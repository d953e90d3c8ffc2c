pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// One session of the signed-in devices page: its icon, the device name with
// the "Online" dot, the address and time lines, and at the end "This
// device", a spinner while it is being signed out, or "Sign out" (after
// "Old sign-in from this device" for an older sign-in of this install).
Item {
    id: tile
    required property var entry
    required property LoginDevicesPageModel pageModel
    property color red: "red"
    property color green: "green"
    readonly property bool kickable: tile.entry.trailing === "kick" || tile.entry.trailing === "oldSameDevice"

    objectName: "devices-tile-" + tile.entry.id
    height: Math.max(tile.entry.lineCount > 1 ? 84 : 64, texts.implicitHeight + 24)

    AppIcon {
        id: leading
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: tile.entry.current ? "phone_android" : "devices"
        size: 24
        color: tile.entry.current ? Theme.primary : Theme.textSecondary
    }

    Column {
        id: texts
        anchors.left: leading.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Row {
            width: parent.width
            spacing: 6
            Label {
                id: name
                objectName: "devices-tile-title"
                width: Math.min(implicitWidth, texts.width - (online.visible ? online.width + 6 : 0))
                elide: Text.ElideRight
                maximumLineCount: 1
                text: tile.entry.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.Medium
            }
            Row {
                id: online
                anchors.verticalCenter: name.verticalCenter
                visible: tile.entry.online
                spacing: 4
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: tile.green
                }
                Label {
                    text: Localization.texts.t("mineSessionOnline")
                    textFormat: Text.PlainText
                    color: tile.green
                    font.pixelSize: 12
                }
            }
        }
        Label {
            objectName: "devices-tile-subtitle"
            visible: tile.entry.subtitle !== ""
            width: parent.width
            wrapMode: Text.Wrap
            text: tile.entry.subtitle
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12
            lineHeight: 1.15
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Rectangle {
            objectName: "devices-tile-current"
            visible: tile.entry.trailing === "current"
            anchors.verticalCenter: parent.verticalCenter
            width: chipText.implicitWidth + 16
            height: 24
            radius: 12
            color: Theme.withAlpha(Theme.primary, 0.12)
            Label {
                id: chipText
                anchors.centerIn: parent
                text: Localization.texts.t("mineSessionCurrent")
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
        BusyIndicator {
            visible: tile.entry.trailing === "busy"
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            color: Theme.primary
        }
        Label {
            objectName: "devices-tile-old"
            visible: tile.entry.trailing === "oldSameDevice"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, tile.width * 0.3)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignRight
            text: Localization.texts.t("mineSessionSameDeviceOld")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 11
        }
        Item {
            id: kick
            objectName: "devices-tile-kick"
            visible: tile.kickable
            anchors.verticalCenter: parent.verticalCenter
            width: kickText.implicitWidth + 16
            height: 36
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("mineSessionKick") + " " + tile.entry.title
            Accessible.focusable: true
            Accessible.onPressAction: tile.pageModel.kick(tile.entry.id)
            Label {
                id: kickText
                anchors.centerIn: parent
                text: Localization.texts.t("mineSessionKick")
                textFormat: Text.PlainText
                color: tile.red
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            TapHandler { onTapped: tile.pageModel.kick(tile.entry.id) }
        }
    }
}
