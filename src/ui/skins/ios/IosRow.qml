import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// One list row: a leading icon tile (or any leading view), the title with
// an optional subtitle, an optional value at the end and an optional
// trailing view. At least 44 high, 58 with a subtitle. Only a row with
// `tappable` reacts to taps, with a pressed highlight.
Item {
    id: row
    property string icon: ""
    property color iconColor: "transparent"
    property Component leading
    property string title: ""
    property string subtitle: ""
    property string additionalInfo: ""
    property Component trailing
    /// A trailing view made by the caller (its bindings stay in the caller's scope).
    property Item trailingItem
    property bool tappable: false
    /// The forward chevron at the end when no trailing view is given.
    property bool showsChevron: false
    signal tapped()

    implicitHeight: Math.max(row.subtitle !== "" ? 58 : 44, layout.implicitHeight + 14)
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title
    // What the row shows besides its title, which assistive technology
    // cannot read off the texts.
    Accessible.description: row.subtitle !== "" && row.additionalInfo !== ""
                            ? row.subtitle + ", " + row.additionalInfo : row.subtitle + row.additionalInfo
    Accessible.focusable: row.tappable
    Accessible.onPressAction: if (row.tappable) row.tapped()

    // In the scene only while pressed or fading out.
    Rectangle {
        id: highlight
        anchors.fill: parent
        visible: highlight.color.a > 0
        color: tap.pressed && row.tappable ? Theme.withAlpha(Theme.borderStrong, 0.55) : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    // The gaps are margins of the parts they lead, not spacer items: every
    // item shown is a node each frame walks.
    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 7
        anchors.bottomMargin: 7
        spacing: 0

        IosIconTile {
            objectName: "ios-row-tile"
            visible: row.icon !== "" && !row.leading
            icon: row.icon
            tint: row.iconColor
        }
        ComponentHost {
            visible: row.leading !== null
            sourceComponent: row.leading
        }
        Column {
            id: texts
            Layout.leftMargin: row.icon !== "" || row.leading !== null ? 12 : 0
            // With a value at the end, the texts take at most 0.6 of the row.
            Layout.fillWidth: row.additionalInfo === ""
            Layout.preferredWidth: row.additionalInfo === ""
                                   ? -1 : Math.min(Math.max(titleText.implicitWidth, subtitleText.implicitWidth),
                                                   row.width * 0.6)
            spacing: 2
            Text {
                id: titleText
                width: texts.width
                text: row.title
                textFormat: Text.PlainText
                // Names written right to left still start next to the tile.
                horizontalAlignment: Text.AlignLeft
                color: Theme.textPrimary
                font.pixelSize: Math.round(17 * TextScale.factor)
                font.letterSpacing: -0.2
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: subtitleText
                width: texts.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Theme.textSecondary
                font.pixelSize: Math.round(13 * TextScale.factor)
                lineHeight: 1.3
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: "ios-row-info"
            visible: row.additionalInfo !== ""
            Layout.leftMargin: 8
            Layout.fillWidth: true
            text: row.additionalInfo
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Math.round(17 * TextScale.factor)
            font.letterSpacing: -0.2
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight
        }
        // 6 before the first of the trailing parts shown.
        AppIcon {
            objectName: "ios-row-chevron"
            visible: row.showsChevron && row.trailing === null && row.trailingItem === null
            Layout.leftMargin: 6
            name: "chevron_right"
            size: 15
            color: Theme.textDim
        }
        ComponentHost {
            visible: row.trailing !== null
            Layout.leftMargin: 6
            sourceComponent: row.trailing
        }
        Item {
            visible: row.trailingItem !== null
            Layout.leftMargin: row.trailing !== null ? 0 : 6
            implicitWidth: row.trailingItem ? row.trailingItem.implicitWidth : 0
            implicitHeight: row.trailingItem ? row.trailingItem.implicitHeight : 0
            children: row.trailingItem ? [row.trailingItem] : []
        }
    }

    TapHandler {
        id: tap
        enabled: row.tappable
        onTapped: row.tapped()
    }
}
