import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A node's favourite mark: a filled amber star for a favourite, a faint
// outlined star otherwise. A tap toggles it; hovering names what a tap does
// (a tap or press never opens the tip).
Item {
    id: star
    required property string nodeName
    /// The current profile's id; empty when there is none.
    property string profileId: ""
    property real iconSize: 20
    implicitWidth: star.iconSize
    implicitHeight: star.iconSize
    // Named by what a press does, as the tip.
    Accessible.role: Accessible.Button
    Accessible.name: favorite.tooltip
    Accessible.focusable: true
    Accessible.onPressAction: favorite.toggle()

    NodeFavoriteStarModel {
        id: favorite
        name: star.nodeName
        profileId: star.profileId
    }

    Rectangle {
        // The ink of a press reaches as far as the icon is wide.
        anchors.centerIn: parent
        width: star.iconSize * 2
        height: width
        radius: width / 2
        color: Theme.withAlpha(Theme.textPrimary, 0.08)
        visible: tap.pressed
    }
    AppIcon {
        objectName: "favorite-star-icon"
        anchors.centerIn: parent
        name: favorite.favorite ? "star" : "star_border"
        size: star.iconSize
        color: favorite.favorite ? "#FFFFB300" : Theme.withAlpha(Theme.onSurfaceVariant, 0.35)
    }
    TapHandler {
        id: tap
        onTapped: favorite.toggle()
    }
    HoverHandler {
        id: hover
    }
    T.ToolTip {
        parent: star
        visible: hover.hovered && !tap.pressed
        delay: 500
        y: -implicitHeight - 4
        padding: 8
        contentItem: Text {
            textFormat: Text.PlainText
            text: favorite.tooltip
            color: Theme.onInverseSurface
            font.pixelSize: 12
        }
        background: Rectangle {
            radius: 4
            color: Theme.inverseSurface
        }
    }
}
