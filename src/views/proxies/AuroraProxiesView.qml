pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The aurora skin's proxies page, in the skin's palette: the route bar, a
// search field, a chip per group (when there is more than one) and the shown
// group's nodes as rows under their section titles.
Rectangle {
    id: root
    required property AuroraProxiesModel model
    property NodeLinePickerModel lines: root.model.lines
    color: root.model.background

    function bandColor(band) {
        return band === "good" ? root.model.primary
            : band === "fair" ? root.model.warning
            : band === "untested" || band === "testing" ? root.model.textSecondary : root.model.danger
    }

    NodeLineBar {
        id: lineBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        picker: root.lines
        background: root.color
    }

    NodeListEmptyStatus {
        objectName: "aurora-empty"
        visible: root.model.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lineBar.bottom
        anchors.bottom: parent.bottom
        model: root.model.emptyStatus
    }

    Column {
        id: head
        visible: !root.model.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lineBar.bottom
        anchors.margins: 16
        spacing: 12

        Rectangle {
            width: parent.width
            height: 44
            radius: 14
            color: root.model.surface
            border.width: 1
            border.color: field.activeFocus ? Theme.withAlpha(root.model.primary, 0.6) : root.model.border
            AppIcon {
                id: searchIcon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: root.model.textSecondary
            }
            T.TextField {
                id: field
                objectName: "aurora-search"
                anchors.left: searchIcon.right
                anchors.leftMargin: 8
                anchors.right: clear.left
                anchors.verticalCenter: parent.verticalCenter
                padding: 0
                implicitHeight: Math.max(field.contentHeight, 20)
                text: root.model.query
                color: root.model.textPrimary
                font.pixelSize: 14
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: Localization.texts.t("searchNodes")
                onTextEdited: root.model.setQuery(field.text)
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: field.text.length === 0
                    text: Localization.texts.t("searchNodes")
                    color: root.model.textDim
                    font.pixelSize: 14
                }
            }
            AppIcon {
                id: clear
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: root.model.query.length > 0
                name: "close"
                size: 18
                color: root.model.textSecondary
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("close")
                Accessible.focusable: true
                Accessible.onPressAction: root.model.setQuery("")
                TapHandler { onTapped: root.model.setQuery("") }
            }
        }

        ListView {
            objectName: "aurora-chips"
            visible: root.model.groupNames.length > 1
            width: parent.width
            height: visible ? 40 : 0
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: root.model.groupNames
            delegate: Rectangle {
                id: chip
                required property string modelData
                required property int index
                readonly property bool shown: chip.index === root.model.shownIndex
                width: chipText.implicitWidth + 28
                height: 36
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                radius: 18
                color: chip.shown ? root.model.primary : root.model.surface
                border.width: 1
                border.color: chip.shown ? root.model.primary : root.model.border
                Accessible.role: Accessible.PageTab
                Accessible.name: chip.modelData
                Accessible.selectable: true
                Accessible.selected: chip.shown
                Accessible.focusable: true
                Accessible.onPressAction: root.model.pickGroup(chip.modelData)
                Label {
                    id: chipText
                    anchors.centerIn: parent
                    text: chip.modelData
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font.pixelSize: 13
                    font.weight: chip.shown ? Font.Bold : Font.Medium
                    color: chip.shown ? root.model.onPrimary : root.model.textSecondary
                }
                TapHandler { onTapped: root.model.pickGroup(chip.modelData) }
            }
        }
    }

    Label {
        objectName: "aurora-no-match"
        visible: root.model.noMatch
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: head.bottom
        anchors.topMargin: 40
        text: Localization.texts.t("noMatchingNodes")
        color: root.model.textSecondary
    }

    ListView {
        id: rows
        objectName: "aurora-rows"
        visible: !root.model.empty && !root.model.noMatch
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 16
        clip: true
        reuseItems: true
        model: root.model
        delegate: Item {
            id: row
            required property bool section
            required property string title
            required property string name
            required property string flag
            required property string icon
            required property string tag
            required property string delayText
            required property string band
            required property bool selected
            required property bool favorite
            required property bool pinned
            required property bool pseudo
            width: rows.width - 32
            height: row.section ? 32 : 74

            Label {
                visible: row.section
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: root.model.textSecondary
            }

            Rectangle {
                visible: !row.section
                width: parent.width
                height: 64
                radius: 16
                color: row.selected ? Qt.tint(root.model.surface, Theme.withAlpha(root.model.primary, 0.10)) : root.model.surface
                border.width: row.selected ? 1.4 : 1
                border.color: row.selected ? Theme.withAlpha(root.model.primary, 0.75) : root.model.border
                Behavior on color { ColorAnimation { duration: 200 } }
                Accessible.role: Accessible.ListItem
                Accessible.name: row.title
                Accessible.description: row.tag
                Accessible.selectable: true
                Accessible.selected: row.selected
                Accessible.focusable: true
                Accessible.onPressAction: root.model.selectNode(row.name)

                Rectangle {
                    id: tile
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 44
                    radius: 12
                    color: root.model.surfaceAlt
                    border.width: 1
                    border.color: root.model.border
                    Label {
                        anchors.centerIn: parent
                        visible: row.flag.length > 0
                        textFormat: Text.PlainText
                        text: row.flag
                        font.pixelSize: 24
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: row.flag.length === 0
                        name: row.icon
                        size: 22
                        color: row.icon === "auto_awesome" ? root.model.primary : root.model.textSecondary
                    }
                }
                Column {
                    anchors.left: tile.right
                    anchors.leftMargin: 12
                    anchors.right: trailing.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Row {
                        width: parent.width
                        spacing: 4
                        AppIcon {
                            visible: row.favorite
                            name: "star"
                            size: 14
                            color: root.model.warning
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            width: parent.width - (row.favorite ? 18 : 0)
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: root.model.textPrimary
                        }
                    }
                    Rectangle {
                        width: tagText.implicitWidth + 12
                        height: 18
                        radius: 6
                        color: Qt.rgba(0x7C / 255, 0x6C / 255, 0xF0 / 255, 0.22)
                        Label {
                            id: tagText
                            anchors.centerIn: parent
                            text: row.tag
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.bold: true
                            font.letterSpacing: 0.4
                            color: "#FFB3A8FF"
                        }
                    }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Rectangle {
                        objectName: "aurora-delay-pill"
                        visible: !row.pseudo
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(34, pill.implicitWidth + 16)
                        height: 26
                        radius: 13
                        color: Theme.withAlpha(root.bandColor(row.band), 0.14)
                        Accessible.role: Accessible.Button
                        Accessible.name: Localization.texts.t("xboardTestLatency")
                        Accessible.description: row.band !== "testing" && row.band !== "untested" ? row.delayText : ""
                        Accessible.focusable: true
                        Accessible.onPressAction: root.model.testNode(row.name)
                        Row {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 5
                            BusyIndicator {
                                visible: row.band === "testing"
                                running: visible
                                size: 12
                                stroke: 1.6
                                color: root.model.textSecondary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            AppIcon {
                                visible: row.band === "untested"
                                name: "bolt"
                                size: 14
                                color: root.model.textSecondary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Rectangle {
                                visible: row.band !== "testing" && row.band !== "untested"
                                width: 5
                                height: 5
                                radius: 2.5
                                color: root.bandColor(row.band)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Label {
                                visible: row.band !== "testing" && row.band !== "untested"
                                textFormat: Text.PlainText
                                text: row.delayText
                                font.pixelSize: 12
                                color: root.bandColor(row.band)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        TapHandler { onTapped: root.model.testNode(row.name) }
                    }
                    AppIcon {
                        visible: row.pinned
                        name: "push_pin"
                        size: 18
                        color: root.model.warning
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppIcon {
                        visible: row.selected
                        name: "check_circle"
                        size: 20
                        color: root.model.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    onTapped: root.model.selectNode(row.name)
                    onLongPressed: root.model.toggleFavorite(row.name)
                }
            }
        }
    }
}
