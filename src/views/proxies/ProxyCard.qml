import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// One node of a group: the favourite star and the name with its flag, a
// description or smart rank, and the delay (a bolt while never measured, a
// spinner while testing). A tap chooses the node, a long press offers the
// favourite, a tap on the delay tests the node again.
Rectangle {
    id: card
    property string name: ""
    property string label: ""
    property string desc: ""
    property string delayText: ""
    property string band: "untested"
    property bool selected: false
    property bool favorite: false
    property bool pinned: false
    property bool pseudo: false
    property string cardType: "expand"
    /// The application's text scale: the page measures its rows with it.
    property real textScale: 1
    property real bodyLine: 20 * card.textScale
    signal chosen()
    signal favoriteToggled()
    signal favoriteMenuRequested()
    signal delayTapped()

    radius: 12
    color: card.selected ? Theme.withAlpha(Theme.primary, 0.12) : Theme.surface
    border.width: card.selected ? 1.5 : 1
    border.color: card.selected ? Theme.primary : Theme.border
    clip: true
    Accessible.role: Accessible.ListItem
    Accessible.name: card.label
    Accessible.description: card.desc
    Accessible.selectable: true
    Accessible.selected: card.selected
    Accessible.focusable: true
    Accessible.onPressAction: card.chosen()

    readonly property color delayColor: card.band === "timeout" ? "#FFE53935"
        : card.band === "fair" ? "#FFC57F0A" : "#FF2E9E4F"

    TapHandler {
        onTapped: card.chosen()
        onLongPressed: card.favoriteMenuRequested()
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        Row {
            width: parent.width
            height: card.bodyLine * (card.cardType === "min" ? 1 : 2)
            spacing: 4
            AppIcon {
                objectName: "proxy-card-star"
                name: card.favorite ? "star" : "star_border"
                size: card.bodyLine - 2
                color: card.favorite ? "#FFFFB300" : Theme.withAlpha(Theme.onSurfaceVariant, 0.35)
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t(card.favorite ? "nodeFavoriteRemove" : "nodeFavoriteAdd")
                Accessible.focusable: true
                Accessible.onPressAction: card.favoriteToggled()
                TapHandler { onTapped: card.favoriteToggled() }
            }
            Label {
                width: parent.width - card.bodyLine - 2
                height: parent.height
                text: card.label
                textFormat: Text.PlainText
                font.pixelSize: Math.round(14 * card.textScale)
                wrapMode: Text.Wrap
                maximumLineCount: card.cardType === "min" ? 1 : 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                LayoutMirroring.enabled: false
            }
        }
        Label {
            visible: card.cardType === "expand"
            width: parent.width
            text: card.desc
            textFormat: Text.PlainText
            font.pixelSize: Math.round(12 * card.textScale)
            opacity: 0.8
            elide: Text.ElideRight
        }
        Item {
            width: parent.width
            height: 16
            Label {
                visible: card.cardType !== "expand"
                anchors.left: parent.left
                anchors.right: delay.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                text: card.desc
                textFormat: Text.PlainText
                font.pixelSize: Math.round(12 * card.textScale)
                opacity: 0.8
                elide: Text.ElideRight
            }
            Item {
                id: delay
                objectName: "proxy-card-delay"
                visible: !card.pseudo
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: card.band === "untested" || card.band === "testing" ? 16 : delayLabel.implicitWidth
                height: 16
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("xboardTestLatency")
                Accessible.description: delayLabel.visible ? card.delayText : ""
                Accessible.focusable: true
                Accessible.onPressAction: card.delayTapped()
                AppIcon {
                    anchors.centerIn: parent
                    visible: card.band === "untested"
                    name: "bolt"
                    size: 16
                    color: Theme.primary
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: card.band === "testing"
                    running: visible
                    size: 14
                    stroke: 2
                }
                Label {
                    id: delayLabel
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    visible: card.band !== "untested" && card.band !== "testing"
                    text: card.delayText
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(12 * card.textScale)
                    color: card.delayColor
                }
                TapHandler { onTapped: card.delayTapped() }
            }
        }
    }

    Rectangle {
        visible: card.pinned
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: 20
        height: 20
        radius: 10
        color: Theme.withAlpha(Theme.primary, 0.18)
        AppIcon {
            anchors.centerIn: parent
            name: "check"
            size: 14
            color: Theme.primary
        }
    }
}
