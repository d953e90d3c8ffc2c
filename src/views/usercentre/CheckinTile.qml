pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The daily check-in in the account card: a gift (not yet today) or a
// check mark (done), with "Daily Check-in" until done; a ring while the
// check-in runs. No room at all while check-in is not offered.
Item {
    id: tile
    property CheckinTileModel model: null
    readonly property bool shown: tile.model ? tile.model.shown : false
    readonly property bool busy: tile.model ? tile.model.busy : false
    readonly property bool done: tile.model ? tile.model.checkedToday : false
    readonly property bool active: tile.model ? tile.model.active : false
    readonly property color ink: tile.active ? Theme.primary : Theme.textSecondary
    /// The label beside the icon; the page drops it where the e-mail needs the room.
    property bool showLabel: true
    /// The width with the label, whether it is shown or not.
    readonly property real fullWidth: 18 + content.spacing + label.implicitWidth + 12

    objectName: "checkin-tile"
    visible: tile.shown
    implicitWidth: tile.shown ? content.implicitWidth + 12 : 0
    implicitHeight: tile.shown ? 30 : 0
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: tile.model ? tile.model.tooltip : ""
    Accessible.focusable: tile.shown
    Accessible.onPressAction: if (tile.active) tile.model.tap()

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.withAlpha(tile.ink, 0.10)
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        BusyIndicator {
            objectName: "checkin-busy"
            visible: tile.busy
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            running: tile.busy
            color: Theme.primary
        }
        AppIcon {
            objectName: "checkin-icon"
            visible: !tile.busy
            anchors.verticalCenter: parent.verticalCenter
            name: tile.done ? "check_circle" : "card_giftcard"
            size: 18
            color: tile.ink
        }
        Text {
            id: label
            objectName: "checkin-label"
            visible: !tile.busy && !tile.done && tile.showLabel
            anchors.verticalCenter: parent.verticalCenter
            text: Localization.texts.t("checkinEntry")
            color: tile.ink
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
    TapHandler {
        enabled: tile.active
        onTapped: tile.model.tap()
    }
    HoverHandler { id: hover }
    T.ToolTip {
        parent: tile
        visible: hover.hovered && tile.shown
        delay: 500
        y: -height - 4
        padding: 8
        contentItem: Text {
            text: tile.model ? tile.model.tooltip : ""
            // The panel's reason is its own text, never markup to obey.
            textFormat: Text.PlainText
            color: Theme.onInverseSurface
            font.pixelSize: 12
        }
        background: Rectangle {
            radius: 4
            color: Theme.inverseSurface
        }
    }
}
