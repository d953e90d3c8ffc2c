pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The recent log lines, newest at the top, filtered by the frame's level
// keywords and search; the list follows new lines only while left at its end.
CommonScaffold {
    id: page
    required property LogsModel model
    title: Localization.texts.t("logs")
    // Opened from the tools page it goes back there; as the logs tab's root
    // the tab bar leads away.
    showBack: page.T.StackView.index > 0
    onBack: Router.pop()
    Component.onCompleted: page.model.scaffold = page.scaffoldState

    BusyIndicator {
        anchors.centerIn: parent
        size: 32
        running: page.model.loading
        visible: running
    }

    Item {
        anchors.fill: parent
        visible: !page.model.loading

        Button {
            id: exportButton
            objectName: "logs-export"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 4
            z: 1
            filled: false
            iconName: "file_download"
            iconSize: 24
            Accessible.name: Localization.texts.t("exportLogs")
            onClicked: page.model.exportLogs()
        }
        NullStatus {
            objectName: "logs-empty"
            anchors.centerIn: parent
            width: parent.width - 32
            visible: page.model.empty
            text: Localization.texts.t("nullTip", [Localization.texts.t("logs")])
        }
        ListView {
            id: list
            objectName: "logs-list"
            anchors.fill: parent
            anchors.topMargin: exportButton.height + 8
            visible: !page.model.empty
            clip: true
            model: page.model
            reuseItems: true
            // New lines come in at the top; the list follows them only while
            // the user left it there, and opens where it was left.
            onMovementEnded: page.model.userScrolled(list.atYBeginning ? 0 : list.contentY - list.originY)
            Component.onCompleted: {
                // The linter of Qt 6.4 takes Qt.callLater for a property.
                if (page.model.startOffset > 0)
                    Qt.callLater(() => list.contentY = list.originY + page.model.startOffset) // qmllint disable type
            }
            Connections {
                target: page.model
                function onShownChanged() {
                    if (page.model.followsNewest)
                        list.positionViewAtBeginning()
                }
            }
            CommonScrollBar.vertical: CommonScrollBar {}
            // Row heights come measured from the model (ahead of the rows,
            // while the page shows its progress indicator).
            Binding {
                target: page.model
                property: "textWidth"
                value: Math.max(0, list.width - 40)
            }
            delegate: Item {
                id: row
                required property string payload
                required property string dateTime
                required property string level
                required property real rowHeight
                width: list.width
                height: row.rowHeight > 0 ? row.rowHeight : content.implicitHeight + 40
                Column {
                    id: content
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: list.width - 40
                    spacing: 8
                    TextEdit {
                        textFormat: TextEdit.PlainText
                        width: content.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        // Read-only text to select from: a label to a reader.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.payload
                        text: row.payload
                        color: Theme.textPrimary
                        font.pixelSize: 16
                    }
                    Row {
                        spacing: 8
                        TextEdit {
                            textFormat: TextEdit.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            readOnly: true
                            selectByMouse: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: row.dateTime
                            text: row.dateTime
                            color: Theme.primary
                            font.pixelSize: 12
                        }
                        CommonChip {
                            label: row.level
                            onActivated: page.model.addKeyword(row.level)
                        }
                    }
                }
            }
        }
    }
}
