pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The one-line home card (mode, node): an icon, a caption over a value, a
// trailing icon, the whole card tappable. Under a skin with a row kit it is
// that kit's row, the value at the end and the kit's chevron for a picker.
Item {
    id: card
    property string icon: ""
    property string label: ""
    property string name: ""
    property string trailing: "chevron_right"
    /// Colour of the value; transparent: the theme's text colour.
    property color valueColor: "transparent"
    /// Colour of the icon and spinner; transparent: the home accent.
    property color iconColor: "transparent"
    property bool loading: false
    signal tapped()

    readonly property color accent: card.HomeAccentScope.accent
    readonly property color ink: card.iconColor.a > 0 ? card.iconColor : card.accent
    readonly property color valueInk: card.valueColor.a > 0 ? card.valueColor : Theme.textPrimary
    readonly property bool opensPicker: HomeStyle.opensPicker(card.trailing)

    implicitWidth: 320
    implicitHeight: RowKit.hasKit ? kitRow.implicitHeight : 60

    Component {
        id: spinner
        BusyIndicator {
            size: 16
            color: card.ink
        }
    }

    Loader {
        id: kitRow
        objectName: "home-card-kit"
        width: parent.width
        active: RowKit.hasKit
        source: RowKit.row
        onLoaded: {
            item.title = Qt.binding(() => card.label)
            item.leading = Qt.binding(() => card.loading ? spinner : kitIcon)
            item.trailing = Qt.binding(() => kitTrailing)
            item.showsChevron = Qt.binding(() => card.opensPicker)
            item.tappable = true
            item.tapped.connect(card.tapped)
            // The value is drawn in the trailing view, which assistive
            // technology does not read: the row says it after its title.
            item.Accessible.description = Qt.binding(() => card.name)
        }
    }
    Component {
        id: kitIcon
        AppIcon {
            name: card.icon
            size: 20
            color: card.iconColor.a > 0 ? card.iconColor : Theme.primary
        }
    }
    Component {
        id: kitTrailing
        Row {
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.name
                textFormat: Text.PlainText
                color: card.valueColor.a > 0 ? card.valueColor : Theme.textSecondary
                font.pixelSize: 15
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 180)
            }
            AppIcon {
                visible: !card.opensPicker
                anchors.verticalCenter: parent.verticalCenter
                name: card.trailing
                size: 18
                color: Theme.textSecondary
            }
        }
    }

    // The card of its own, made only where no kit row stands in for it.
    ComponentHost {
        anchors.fill: parent
        visible: !RowKit.hasKit
        active: !RowKit.hasKit
        sourceComponent: ownCard
    }
    Component {
        id: ownCard
        T.ItemDelegate {
            id: own
            objectName: "home-card-own"
            // A row of the home: its caption, the value said after it.
            Accessible.role: Accessible.ListItem
            Accessible.name: card.label
            Accessible.description: card.name
            onClicked: card.tapped()
            readonly property var stops: HomeStyle.moduleGradient(card.accent, Theme.revision)
            background: Rectangle {
                radius: HomeStyle.cardRadius(Theme.revision)
                border.width: 1
                border.color: Theme.flat ? Theme.cardOutline : Theme.withAlpha(card.accent, Theme.dark ? 0.30 : 0.22)
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: own.stops[0] }
                    GradientStop { position: 1; color: own.stops[1] }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: own.pressed ? Theme.withAlpha(card.accent, 0.10) : "transparent"
                }
            }
            // Declared outside contentItem, so that the ids of its parts sit in no
            // deferred part.
            contentItem: ownContent
            Item {
                id: ownContent
                Rectangle {
                    id: disc
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    radius: 15
                    color: Theme.flat ? Theme.withAlpha(card.ink, Theme.dark ? 0.20 : 0.10)
                                      : (Theme.dark ? Theme.withAlpha(card.ink, 0.22) : Qt.rgba(1, 1, 1, 0.7))
                    AppIcon {
                        anchors.centerIn: parent
                        visible: !card.loading
                        name: card.icon
                        size: 17
                        color: card.ink
                    }
                    ComponentHost {
                        anchors.centerIn: parent
                        active: card.loading
                        sourceComponent: spinner
                    }
                }
                Column {
                    anchors.left: disc.right
                    anchors.leftMargin: 12
                    anchors.right: trail.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: card.label
                        color: Theme.textSecondary
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "home-card-value"
                        width: parent.width
                        text: card.name
                        textFormat: Text.PlainText
                        color: card.valueInk
                        font.pixelSize: 15
                        font.bold: true
                        elide: Text.ElideRight
                    }
                }
                AppIcon {
                    id: trail
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.trailing
                    size: 18
                    color: Theme.textSecondary
                }
            }
        }
    }
}
