import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// One plain list row: a 24 px leading icon (in its own colour, else the
// primary) or any leading view, the title with an optional subtitle, an
// optional value at the end and an optional trailing view. At least 56
// high, 72 with a subtitle. Only a row with `tappable` reacts to taps, with
// a faint pressed highlight.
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
    /// A chevron at the end when no trailing view is given.
    property bool showsChevron: false
    signal tapped()

    implicitHeight: Math.max(row.subtitle !== "" ? 72 : 56, layout.implicitHeight + 24)
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title
    // What the row shows besides its title, which assistive technology
    // cannot read off the texts.
    Accessible.description: row.subtitle !== "" && row.additionalInfo !== ""
                            ? row.subtitle + ", " + row.additionalInfo : row.subtitle + row.additionalInfo
    Accessible.focusable: row.tappable
    Accessible.onPressAction: if (row.tappable) row.tapped()

    Rectangle {
        anchors.fill: parent
        color: tap.pressed && row.tappable ? Theme.withAlpha(Theme.textPrimary, 0.05) : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 0

        AppIcon {
            objectName: "plain-row-icon"
            visible: row.icon !== "" && !row.leading
            name: row.icon
            size: 24
            color: row.iconColor.a > 0 ? row.iconColor : Theme.primary
        }
        ComponentHost {
            visible: row.leading !== null
            sourceComponent: row.leading
        }
        Item {
            visible: row.icon !== "" || row.leading !== null
            implicitWidth: 12
        }
        Column {
            id: texts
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
                font.pixelSize: Math.round(16 * TextScale.factor)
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
                lineHeight: 1.45
                elide: Text.ElideRight
                maximumLineCount: 2
                wrapMode: Text.Wrap
            }
        }
        Item {
            visible: row.additionalInfo !== ""
            implicitWidth: 8
        }
        Text {
            objectName: "plain-row-info"
            visible: row.additionalInfo !== ""
            Layout.fillWidth: true
            text: row.additionalInfo
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Math.round(14 * TextScale.factor)
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight
        }
        Item {
            visible: row.trailing !== null || row.trailingItem !== null || row.showsChevron
            implicitWidth: 4
        }
        AppIcon {
            objectName: "plain-row-chevron"
            visible: row.showsChevron && row.trailing === null && row.trailingItem === null
            name: "chevron_right"
            size: 22
            color: Theme.textDim
        }
        ComponentHost {
            visible: row.trailing !== null
            sourceComponent: row.trailing
        }
        Item {
            visible: row.trailingItem !== null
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
