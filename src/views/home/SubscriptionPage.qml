pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The traffic log: a bar with back, title and a refresh that turns while a
// fetch runs, and one card per recorded day. With no records it shows the
// spinner, the failure with a retry, or the empty state; with records, a
// failed refresh marks them as stale.
Rectangle {
    id: page
    required property SubscriptionPageModel model
    readonly property bool hasLogs: page.model.logs.length > 0
    readonly property color lowest: Theme.bgTop

    color: page.lowest

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            id: back
            objectName: "traffic-back"
            x: 4
            width: 44
            height: bar.height
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("back")
            Accessible.focusable: true
            Accessible.onPressAction: Router.pop()
            AppIcon {
                anchors.centerIn: parent
                name: "arrow_back"
                size: 22
                color: Theme.textPrimary
            }
            TapHandler { onTapped: Router.pop() }
        }
        Text {
            anchors.centerIn: parent
            text: Localization.texts.t("mineTrafficDetails")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item {
            id: refreshButton
            objectName: "traffic-refresh"
            anchors.right: parent.right
            anchors.rightMargin: 4
            width: 44
            height: bar.height
            enabled: !page.model.loading
            opacity: enabled ? 1 : 0.5
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("refresh")
            Accessible.focusable: true
            Accessible.onPressAction: if (refreshButton.enabled) page.model.refresh()
            AppIcon {
                id: refreshIcon
                anchors.centerIn: parent
                name: "refresh"
                size: 22
                color: Theme.textPrimary
                // One turn in 700 ms while loading; a started turn is finished.
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    running: page.model.loading
                    alwaysRunToEnd: true
                }
            }
            TapHandler { onTapped: page.model.refresh() }
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            objectName: "traffic-loading"
            anchors.centerIn: parent
            visible: page.model.loading && !page.hasLogs
            size: 28
            color: Theme.primary
        }

        Column {
            objectName: "traffic-load-failed"
            visible: !page.model.loading && page.model.error !== "" && !page.hasLogs
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 10
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "error_outline"
                size: 44
                color: Theme.danger
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Localization.texts.t("loadFailed")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.model.error
                font.pixelSize: 14
                color: Theme.textSecondary
            }
            Button {
                objectName: "traffic-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                height: 40
                leftPadding: 24
                rightPadding: 24
                text: Localization.texts.t("retry")
                onClicked: page.model.refresh()
            }
        }

        Column {
            objectName: "traffic-empty"
            visible: !page.model.loading && page.model.error === "" && !page.hasLogs
            anchors.centerIn: parent
            spacing: 12
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "bar_chart"
                size: 64
                color: Theme.textDim
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Localization.texts.t("noTrafficRecords")
                font.pixelSize: 15
                color: Theme.textSecondary
            }
        }

        Rectangle {
            id: stale
            objectName: "traffic-stale"
            visible: page.hasLogs && page.model.error !== ""
            x: 16
            y: 8
            width: parent.width - 32
            height: visible ? 40 : 0
            radius: 10
            color: Theme.withAlpha(Theme.warning, 0.14)
            AppIcon {
                id: staleIcon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "warning_amber"
                size: 18
                color: Theme.warning
            }
            Text {
                anchors.left: staleIcon.right
                anchors.leftMargin: 8
                anchors.right: staleRetry.left
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: page.model.error
                font.pixelSize: 13
                color: Theme.textPrimary
            }
            Text {
                id: staleRetry
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.texts.t("retry")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("retry")
                Accessible.focusable: true
                Accessible.onPressAction: page.model.refresh()
                TapHandler { onTapped: page.model.refresh() }
            }
        }

        ListView {
            id: list
            objectName: "traffic-list"
            visible: page.hasLogs
            anchors.top: stale.visible ? stale.bottom : parent.top
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            spacing: 12
            model: page.model.logs
            reuseItems: true
            // Pulling past the top refreshes, also while a fetch runs.
            onDragEnded: if (list.contentY < -64) page.model.refresh()
            topMargin: 4
            bottomMargin: 16
            delegate: Rectangle {
                id: card
                required property var modelData
                x: 16
                width: list.width - 32
                height: 112
                radius: Theme.zuviR(14, Theme.revision)
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                AppIcon {
                    id: calendar
                    x: 14
                    y: 14
                    name: "calendar_today"
                    size: 18
                    color: Theme.textSecondary
                }
                Text {
                    anchors.left: calendar.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: calendar.verticalCenter
                    textFormat: Text.PlainText
                    text: card.modelData.date
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: calendar.verticalCenter
                    width: rateText.implicitWidth + 16
                    height: 22
                    radius: 11
                    color: Theme.withAlpha(Theme.primary, 0.12)
                    Text {
                        id: rateText
                        anchors.centerIn: parent
                        text: Localization.texts.t("trafficRateLabel", [card.modelData.rate])
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                }
                Row {
                    x: 8
                    y: 50
                    width: parent.width - 16
                    height: 48
                    Repeater {
                        model: [
                            { "icon": "upload", "label": "upload", "color": "#2f80ed", "value": card.modelData.upload },
                            { "icon": "download", "label": "download", "color": "#27ae60", "value": card.modelData.download },
                            { "icon": "data_usage", "label": "total", "color": "#8e44ad", "value": card.modelData.total }
                        ]
                        delegate: Item {
                            id: stat
                            required property var modelData
                            required property int index
                            width: (card.width - 16) / 3
                            height: 48
                            Rectangle {
                                visible: stat.index > 0
                                width: 1
                                height: 32
                                anchors.verticalCenter: parent.verticalCenter
                                color: Theme.border
                            }
                            Row {
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 2
                                spacing: 4
                                AppIcon {
                                    name: stat.modelData.icon
                                    size: 15
                                    color: stat.modelData.color
                                }
                                Text {
                                    text: Localization.texts.t(stat.modelData.label)
                                    font.pixelSize: 12
                                    color: stat.modelData.color
                                }
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 24
                                textFormat: Text.PlainText
                                text: stat.modelData.value
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: Theme.textPrimary
                            }
                        }
                    }
                }
            }
        }
    }
}
