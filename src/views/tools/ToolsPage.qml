import QtQuick
import Kestivo.Ui
import Kestivo

// The tools and settings hub: four titled sections of rows; the view model
// says which rows show and does what a row asks.
Rectangle {
    id: page
    required property ToolsModel model

    color: Theme.shellBackground

    SettingsList {
        objectName: "tools-list"
        anchors.fill: parent
        contentHeight: sectionsColumn.implicitHeight + 20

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
                            id: item
                            required property var modelData
                            objectName: "tools-row-" + item.modelData.id
                            width: parent ? parent.width : 0
                            rowKind: item.modelData.kind === "open" ? "plain" : item.modelData.kind
                            title: item.modelData.title
                            subtitle: item.modelData.subtitle
                            checked: item.modelData.checked
                            options: item.modelData.options
                            optionIndex: item.modelData.optionIndex
                            leading: Component {
                                AppIcon {
                                    name: item.modelData.icon
                                    size: 22
                                    color: Theme.primary
                                }
                            }
                            trailing: item.modelData.hasSwatch ? swatch
                                      : item.modelData.kind === "open" ? chevron : null
                            onTapped: page.model.activate(item.modelData.id)
                            onToggledTo: value => page.model.toggle(item.modelData.id, value)
                            onOptionAnswered: index => page.model.answerOption(item.modelData.id, index)

                            Component {
                                id: swatch
                                Rectangle {
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: item.modelData.swatch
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
