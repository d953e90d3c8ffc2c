pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The tools and settings hub: four titled sections of rows; the view model
// says which rows show and does what a row asks. Opened above the user
// centre it has a bar with its title and a back button.
Rectangle {
    id: page
    required property ToolsModel model
    readonly property bool pushed: page.T.StackView.index > 0

    color: Theme.shellBackground

    Item {
        id: bar
        objectName: "tools-bar"
        visible: page.pushed
        width: page.width
        height: page.pushed ? 56 : 0
        Button {
            id: back
            objectName: "tools-back"
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            filled: false
            iconName: "arrow_back"
            iconSize: 24
            iconColor: Theme.textPrimary
            Accessible.name: Localization.texts.t("back")
            onClicked: Router.pop()
        }
        Text {
            objectName: "tools-title"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: Localization.texts.t("tools")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 20
            font.weight: Font.Medium
        }
    }

    // Each section has its own card, so the list is a plain scrolling column.
    Flickable {
        objectName: "tools-list"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: sectionsColumn.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        CommonScrollBar.vertical: CommonScrollBar { autoHide: true }

        Column {
            id: sectionsColumn
            width: page.width
            spacing: 8
            Repeater {
                model: page.model.sections
                delegate: SettingsSection {
                    id: section
                    required property var modelData
                    width: sectionsColumn.width
                    title: section.modelData.title
                    Repeater {
                        model: section.modelData.rows
                        delegate: ListItem {
                            id: toolRow
                            required property var modelData
                            objectName: "tools-row-" + toolRow.modelData.id
                            width: parent ? parent.width : 0
                            rowKind: toolRow.modelData.kind === "open" ? "plain" : toolRow.modelData.kind
                            title: toolRow.modelData.title
                            subtitle: toolRow.modelData.subtitle
                            checked: toolRow.modelData.checked
                            options: toolRow.modelData.options
                            optionIndex: toolRow.modelData.optionIndex
                            // No colour of its own: the default look draws the
                            // icon in the primary, a kit picks each tile's colour.
                            icon: toolRow.modelData ? toolRow.modelData.icon : ""
                            // Kept on the row: the swatch component outlives the
                            // row's data while the list is torn down.
                            readonly property color swatchColor: toolRow.modelData && toolRow.modelData.hasSwatch
                                                                 ? toolRow.modelData.swatch : "transparent"
                            trailing: toolRow.modelData.hasSwatch ? swatch
                                      : toolRow.modelData.kind === "open" ? chevron : null
                            onTapped: page.model.activate(toolRow.modelData.id)
                            onToggledTo: value => page.model.toggle(toolRow.modelData.id, value)
                            onOptionAnswered: index => page.model.answerOption(toolRow.modelData.id, index)

                            Component {
                                id: swatch
                                Rectangle {
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: toolRow.swatchColor
                                    border.width: 1
                                    border.color: Theme.withAlpha(Theme.textPrimary, 0.12)
                                }
                            }
                            Component {
                                id: chevron
                                AppIcon {
                                    name: "chevron_right"
                                    size: 20
                                    color: Theme.textSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
