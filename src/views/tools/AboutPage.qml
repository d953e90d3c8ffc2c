pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The application's name and version, the core and the runtime; seven quick
// taps on the header turn developer mode on.
AdaptiveSheetScaffold {
    id: frame
    objectName: "tools-sheet-about"
    required property AboutModel model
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
        readonly property AboutModel model: frame.model
        // One label column for every row, as wide as the longest label
        // needs (at most 110), so the values keep the rest.
        readonly property real labelWidth: {
            let widest = 0
            for (const section of page.model.sections) {
                for (const row of section.rows)
                    widest = Math.max(widest, labelMetrics.advanceWidth(row.label))
            }
            return Math.min(110, Math.ceil(widest))
        }
        anchors.fill: parent

        FontMetrics {
            id: labelMetrics
            font.pixelSize: 14
        }

        color: Theme.shellBackground

        Flickable {
            anchors.fill: parent
            contentHeight: content.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: content
                x: 16
                y: 16
                width: page.width - 32
                spacing: 20

                Column {
                    objectName: "about-header-tap"
                    width: parent.width
                    spacing: 8
                    TapHandler { onTapped: page.model.tapHeader() }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 72
                        height: 72
                        radius: Theme.zuviR(18, Theme.revision)
                        color: Theme.withAlpha(Theme.primary, 0.16)
                        AppIcon {
                            anchors.centerIn: parent
                            name: "rocket_launch"
                            size: 40
                            color: Theme.primary
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: page.model.appName
                        color: Theme.textPrimary
                        font.pixelSize: 22
                        font.bold: true
                    }
                    Text {
                        objectName: "about-version"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: page.model.versionText
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                }

                Repeater {
                    model: page.model.sections
                    delegate: Column {
                        id: section
                        required property var modelData
                        width: content.width
                        spacing: 8
                        Text {
                            x: 4
                            textFormat: Text.PlainText
                            text: section.modelData.title
                            color: Theme.textSecondary
                            font.pixelSize: 13
                        }
                        Rectangle {
                            width: parent.width
                            height: rows.implicitHeight + 8
                            radius: Theme.zuviR(16, Theme.revision)
                            color: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
                            Column {
                                id: rows
                                y: 4
                                width: parent.width
                                Repeater {
                                    model: section.modelData.rows
                                    delegate: Item {
                                        id: row
                                        required property var modelData
                                        width: rows.width
                                        height: Math.max(44, value.implicitHeight + 20)
                                        AppIcon {
                                            id: icon
                                            x: 14
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: row.modelData.icon
                                            size: 20
                                            color: Theme.primary
                                        }
                                        Text {
                                            id: label
                                            anchors.left: icon.right
                                            anchors.leftMargin: 12
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: page.labelWidth
                                            elide: Text.ElideRight
                                            textFormat: Text.PlainText
                                            text: row.modelData.label
                                            color: Theme.textSecondary
                                            font.pixelSize: 14
                                        }
                                        Text {
                                            id: value
                                            objectName: "about-value-" + row.modelData.id
                                            anchors.left: label.right
                                            anchors.leftMargin: 8
                                            anchors.right: parent.right
                                            anchors.rightMargin: 14
                                            anchors.verticalCenter: parent.verticalCenter
                                            horizontalAlignment: Text.AlignRight
                                            maximumLineCount: row.modelData.lines
                                            wrapMode: Text.Wrap
                                            elide: Text.ElideRight
                                            textFormat: Text.PlainText
                                            text: row.modelData.value
                                            color: Theme.textPrimary
                                            font.pixelSize: 14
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
}
