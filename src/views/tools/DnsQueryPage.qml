pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// One name resolved through the core's DNS: the name, the record type, the
// Query button, and the answers (or why there are none).
AdaptiveSheetScaffold {
    id: frame
    objectName: "tools-sheet-dns"
    required property DnsQueryModel model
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
        readonly property DnsQueryModel model: frame.model
        anchors.fill: parent

        color: Theme.shellBackground

        OptionsRowAction {
            id: typePicker
            title: "DNS"
            texts: page.model.types
            selectedIndex: page.model.types.indexOf(page.model.type)
            onAnswered: index => { if (index >= 0) page.model.type = page.model.types[index] }
        }

        Row {
            id: inputRow
            x: 16
            y: 16
            width: page.width - 32
            height: 44
            spacing: 8
            Rectangle {
                width: inputRow.width - typeButton.width - queryButton.width - 2 * inputRow.spacing
                height: parent.height
                radius: 8
                color: "transparent"
                border.width: domain.activeFocus ? 2 : 1
                border.color: domain.activeFocus ? Theme.primary : Theme.border
                T.TextField {
                    id: domain
                    objectName: "dns-domain"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    padding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    Accessible.name: page.model.hint
                    onAccepted: page.runQuery()
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        visible: domain.text === ""
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: page.model.hint
                        color: Theme.textDim
                        font.pixelSize: 15
                    }
                }
            }
            Button {
                id: typeButton
                objectName: "dns-type"
                height: parent.height
                filled: false
                text: page.model.type
                iconName: "arrow_drop_down"
                onClicked: typePicker.open()
            }
            Button {
                id: queryButton
                objectName: "dns-query"
                height: parent.height
                enabled: !page.model.busy
                text: page.model.busy ? "" : page.model.queryText
                // Named while its spinner stands for the label too.
                Accessible.name: page.model.queryText
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: page.model.busy
                    size: 16
                    color: Theme.onPrimary
                }
                onClicked: page.runQuery()
            }
        }

        function runQuery() {
            domain.focus = false
            page.model.query(domain.text)
        }

        Rectangle {
            id: divider
            anchors.top: inputRow.bottom
            anchors.topMargin: 16
            width: parent.width
            height: 1
            color: Theme.border
        }

        Item {
            anchors.top: divider.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Text {
                objectName: "dns-message"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: page.model.state !== "answers"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.model.message
                color: page.model.state === "failed" ? Theme.danger : Theme.textSecondary
                font.pixelSize: 14
            }

            ListView {
                objectName: "dns-answers"
                anchors.fill: parent
                visible: page.model.state === "answers"
                clip: true
                model: page.model.answers
                delegate: Item {
                    id: answer
                    required property var modelData
                    width: ListView.view.width
                    height: Math.max(56, texts.implicitHeight + 20)
                    Rectangle {
                        id: chip
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: chipText.implicitWidth + 16
                        height: 26
                        radius: 13
                        color: Theme.withAlpha(Theme.primary, 0.14)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: answer.modelData.chip
                            color: Theme.primary
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                    Column {
                        id: texts
                        // One column for the values, whatever the chip's width.
                        anchors.left: parent.left
                        anchors.leftMargin: Math.max(96, chip.x + chip.width + 12)
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        TextEdit {
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.PlainText
                            // Read-only text to select from: a label to a reader.
                            Accessible.role: Accessible.StaticText
                            Accessible.name: answer.modelData.value
                            text: answer.modelData.value
                            color: Theme.textPrimary
                            font.pixelSize: 15
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: answer.modelData.ttl
                            color: Theme.textSecondary
                            font.pixelSize: 12
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        x: 16
                        width: parent.width - 32
                        height: 1
                        color: Theme.withAlpha(Theme.textPrimary, 0.06)
                    }
                }
            }
        }
    }
}
    }
}
