pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// Programs sent through a chosen outbound: the mode banner outside rule
// mode, the entries (or the empty state) and the add button.
AdaptiveSheetScaffold {
    id: frame
    objectName: "tools-sheet-routing"
    required property AppRoutingModel model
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
        readonly property AppRoutingModel model: frame.model
        anchors.fill: parent

        color: Theme.shellBackground

        Rectangle {
            id: banner
            objectName: "app-routing-banner"
            width: parent.width
            height: page.model.banner === "" ? 0 : bannerText.implicitHeight + 20
            visible: page.model.banner !== ""
            color: Theme.withAlpha(Theme.danger, 0.14)
            Accessible.role: Accessible.Button
            Accessible.name: bannerText.text
            Accessible.focusable: true
            Accessible.onPressAction: page.model.switchToRuleMode()
            AppIcon {
                id: warning
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "warning_amber"
                size: 18
                color: Theme.danger
            }
            Text {
                id: bannerText
                anchors.left: warning.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.model.banner
                color: Theme.textPrimary
                font.pixelSize: 13
            }
            TapHandler { onTapped: page.model.switchToRuleMode() }
        }

        Column {
            objectName: "app-routing-empty"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16
            visible: page.model.entries.length === 0
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "alt_route_rounded"
                size: 56
                color: Theme.textDim
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.model.emptyText
                color: Theme.textSecondary
                font.pixelSize: 14
            }
            Button {
                objectName: "app-routing-add-empty"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.model.addText
                onClicked: page.model.add()
            }
        }

        ListView {
            objectName: "app-routing-list"
            anchors.top: banner.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: page.model.entries.length > 0
            clip: true
            model: page.model.entries
            // Room under the last row for the add button.
            bottomMargin: 88
            delegate: ListItem {
                id: entry
                required property var modelData
                objectName: "app-routing-" + entry.modelData.process
                width: ListView.view.width
                title: entry.modelData.title
                subtitle: entry.modelData.subtitle
                subtitleColor: entry.modelData.stale ? Theme.danger : Theme.textSecondary
                leading: Component {
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 10
                        color: Theme.withAlpha(Theme.primary, 0.12)
                        AppIcon {
                            anchors.centerIn: parent
                            name: "desktop_windows_outlined"
                            size: 22
                            color: Theme.primary
                        }
                    }
                }
                trailing: Component {
                    AppIcon {
                        objectName: "app-routing-delete"
                        name: "delete_outline"
                        size: 22
                        color: Theme.textSecondary
                        Accessible.role: Accessible.Button
                        Accessible.name: Localization.texts.t("delete")
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.remove(entry.modelData.process)
                        TapHandler { onTapped: page.model.remove(entry.modelData.process) }
                    }
                }
                onTapped: page.model.pick(entry.modelData.process)
            }
        }

        Button {
            objectName: "app-routing-add"
            visible: page.model.entries.length > 0
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            width: 56
            height: 56
            radius: 16
            iconName: "add"
            iconSize: 24
            text: ""
            Accessible.name: page.model.addText
            onClicked: page.model.add()
        }
    }
}
    }
}
