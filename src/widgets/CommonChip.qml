import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A small outlined chip: pressable (`action`) or with a delete button
// (`delete`). Always looks enabled.
T.AbstractButton {
    id: chip
    property string label: ""
    property string type: "action"
    // The delete button of a delete chip, or the chip itself.
    signal activated()

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 32
    padding: 0
    // A delete chip does nothing itself: its delete button is the control.
    Accessible.ignored: chip.type === "delete"
    Accessible.name: chip.label
    onClicked: if (chip.type === "action") chip.activated()

    // Declared outside contentItem, so that the row's id sits in no
    // deferred part.
    contentItem: chipContent
    Item {
        id: chipContent
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 4
                rightPadding: chip.type === "delete" ? 0 : 4
                text: chip.label
                color: Theme.themed ? Theme.chip.label.color : Theme.textPrimary
                font.pixelSize: Theme.themed ? Theme.chip.label.size : 14
                font.weight: Theme.themed ? Theme.chip.label.weight : Font.Normal
            }
            T.AbstractButton {
                objectName: "chip-delete"
                visible: chip.type === "delete"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 18
                implicitHeight: 18
                Accessible.name: Localization.texts.t("remove")
                Accessible.description: chip.label
                onClicked: chip.activated()
                contentItem: AppIcon {
                    name: "cancel"
                    size: 18
                    color: Theme.textSecondary
                }
            }
        }
    }
    // Outlined in the classic look; a skin's theme fills it and drops the
    // side.
    background: Rectangle {
        radius: Theme.themed ? Theme.chip.radius : 8
        color: Theme.themed ? (chip.down ? Theme.chip.selected : Theme.chip.background)
                            : (chip.down ? Theme.withAlpha(Theme.textPrimary, 0.06) : "transparent")
        border.width: Theme.themed ? 0 : 1
        border.color: Theme.withAlpha(Theme.textPrimary, 38 / 255)
        antialiasing: true
    }
}
