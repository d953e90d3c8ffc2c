pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Kestivo.Ui
import Kestivo

// The real-time monitor: rate cards, the download-rate curve, memory and
// connections, the totals of this connection and today's totals.
AdaptiveSheetScaffold {
    id: frame
    objectName: "tools-sheet-dashboard"
    required property DashboardModel model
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
        readonly property DashboardModel model: frame.model
        anchors.fill: parent

        color: Theme.shellBackground

        component StatCard: Rectangle {
            id: statCard
            required property var info
            height: 84
            radius: 12
            color: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
            Row {
                x: 16
                y: 16
                spacing: 6
                AppIcon {
                    name: statCard.info.icon
                    size: 18
                    color: statCard.info.color
                }
                Text {
                    textFormat: Text.PlainText
                    text: statCard.info.label
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
            }
            Text {
                objectName: "dashboard-" + statCard.info.id
                x: 16
                y: 42
                width: statCard.width - 32
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: statCard.info.value
                color: Theme.textPrimary
                font.pixelSize: 20
                font.bold: true
            }
        }

        Flickable {
            anchors.fill: parent
            contentHeight: blocks.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: blocks
                x: 16
                y: 16
                width: page.width - 32
                spacing: 12
                readonly property real half: (width - 12) / 2

                Row {
                    spacing: 12
                    StatCard { width: blocks.half; info: page.model.cards[0] }
                    StatCard { width: blocks.half; info: page.model.cards[1] }
                }
                Rectangle {
                    width: blocks.width
                    height: 16 + chartLabel.implicitHeight + 12 + 80 + 16
                    radius: 12
                    color: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
                    Text {
                        id: chartLabel
                        x: 16
                        y: 16
                        textFormat: Text.PlainText
                        text: page.model.chartLabel
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                    Item {
                        id: chart
                        objectName: "dashboard-chart"
                        x: 16
                        y: chartLabel.y + chartLabel.implicitHeight + 12
                        width: parent.width - 32
                        height: 80
                        // Re-read when the samples change.
                        readonly property var points: page.model.downRates.length >= 0
                                                      ? page.model.chartPoints(chart.width, chart.height) : []
                        Shape {
                            anchors.fill: parent
                            visible: chart.points.length > 1
                            ShapePath {
                                strokeWidth: -1
                                fillColor: Theme.withAlpha(Theme.primary, 0.12)
                                PathPolyline {
                                    path: chart.points.concat([Qt.point(chart.width, chart.height),
                                                               Qt.point(0, chart.height)])
                                }
                            }
                            ShapePath {
                                strokeWidth: 2
                                strokeColor: Theme.primary
                                fillColor: "transparent"
                                capStyle: ShapePath.RoundCap
                                joinStyle: ShapePath.RoundJoin
                                PathPolyline { path: chart.points }
                            }
                        }
                    }
                }
                Row {
                    spacing: 12
                    StatCard { width: blocks.half; info: page.model.cards[2] }
                    StatCard { width: blocks.half; info: page.model.cards[3] }
                }
                Row {
                    spacing: 12
                    StatCard { width: blocks.half; info: page.model.cards[4] }
                    StatCard { width: blocks.half; info: page.model.cards[5] }
                }
                Row {
                    spacing: 12
                    StatCard { width: blocks.half; info: page.model.cards[6] }
                    StatCard { width: blocks.half; info: page.model.cards[7] }
                }
            }
        }
    }
}
    }
}
