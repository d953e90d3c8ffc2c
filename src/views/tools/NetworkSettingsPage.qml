pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The basic network settings in three sections, with a Reset action that
// restores the TUN defaults.
AdaptiveSheetScaffold {
    id: frame
    objectName: "tools-sheet-network"
    required property NetworkSettingsModel model
    // Where the sheet service shows it: 1 side sheet, 2 page.
    property int sheetType: 2

    type: frame.sheetType
    title: frame.model ? frame.model.title : ""
    onCloseRequested: SheetService.dismiss()

    // The sheet service releases the model once the sheet closes: the
    // content goes as soon as this sheet is no longer the top one.
    property int sheetId: 0
    Component.onCompleted: frame.sheetId = SheetService.topId

    ComponentHost {
        anchors.fill: parent
        active: frame.model !== null && SheetService.topId === frame.sheetId
        sourceComponent: Component {
    Rectangle {
        id: page
        readonly property NetworkSettingsModel model: frame.model
        anchors.fill: parent

        color: Theme.shellBackground

        Item {
            id: resetBar
            width: parent.width
            height: 40
            Button {
                objectName: "network-reset"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                filled: false
                iconName: "replay"
                text: page.model.resetText
                onClicked: page.model.reset()
            }
        }
        // The three sections share the list's one card.
        SettingsList {
            objectName: "network-list"
            anchors.top: resetBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Column {
                id: sectionsColumn
                width: parent ? parent.width : 0
                Repeater {
                    model: page.model.sections
                    delegate: SettingsSection {
                        id: section
                        required property var modelData
                        width: sectionsColumn.width
                        ownCard: false
                        title: section.modelData.title
                        Repeater {
                            model: section.modelData.rows
                            delegate: ListItem {
                                id: networkRow
                                required property var modelData
                                readonly property bool busy: networkRow.modelData ? networkRow.modelData.busy : false
                                objectName: "network-row-" + networkRow.modelData.id
                                width: parent ? parent.width : 0
                                rowKind: networkRow.modelData.kind === "open" ? "plain" : networkRow.modelData.kind
                                title: networkRow.modelData.title
                                subtitle: networkRow.modelData.subtitle
                                checked: networkRow.modelData.checked
                                options: networkRow.modelData.options
                                optionIndex: networkRow.modelData.optionIndex
                                inputValue: networkRow.modelData.inputValue
                                resetValue: networkRow.modelData.resetValue
                                hasResetValue: networkRow.modelData.kind === "input"
                                // The model checks and takes the text itself: the
                                // answer arrives even when these rows are built
                                // anew while the dialog is open.
                                inputTarget: page.model
                                inputId: networkRow.modelData.id
                                trailing: networkRow.busy ? ring
                                          : networkRow.modelData.kind === "open" ? chevron : null
                                onTapped: page.model.activate(networkRow.modelData.id)
                                onToggledTo: value => page.model.toggle(networkRow.modelData.id, value)
                                onOptionAnswered: index => page.model.answerOption(networkRow.modelData.id, index)
                                Component {
                                    id: ring
                                    BusyIndicator {
                                        size: 18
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
}
    }
}
