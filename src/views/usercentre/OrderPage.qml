pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// Order history: a bar with back, title and a refresh that turns while the
// list loads, then one card per order. Before a list: the spinner or the load
// failure; an empty list shows the empty state; a failed reload shows the
// stale-data strip above the cards.
Rectangle {
    id: page
    required property OrderPageModel model

    color: Theme.bgTop

    function toneColor(tone: string): color {
        switch (tone) {
        case "orange": return "#F59E0B"
        case "blue": return "#3B82F6"
        case "green": return "#22C55E"
        case "purple": return "#8B5CF6"
        default: return "#9CA3AF"
        }
    }

    UserCentreBar {
        id: bar
        width: parent.width
        namePrefix: "orders"
        title: Localization.texts.t("mineOrderHistory")
        loading: page.model.loading
        onBack: Router.go("/mine")
        onRefresh: page.model.refresh()
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            objectName: "orders-loading"
            anchors.centerIn: parent
            visible: page.model.face === "loading"
            size: 28
            color: Theme.primary
        }

        Repeater {
            model: page.model.face === "failed" && page.model.loadFailed !== null ? 1 : 0
            delegate: LoadFailedView {
                objectName: "orders-load-failed"
                width: body.width
                height: body.height
                model: page.model.loadFailed
            }
        }

        Column {
            objectName: "orders-empty"
            visible: page.model.face === "empty"
            anchors.centerIn: parent
            spacing: 12
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "receipt_long"
                size: 64
                color: Theme.textDim
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Localization.texts.t("noOrderRecords")
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.textSecondary
            }
        }

        StaleDataStrip {
            id: staleStrip
            objectName: "orders-stale"
            namePrefix: "orders"
            visible: page.model.stale && page.model.face !== "failed"
            x: 16
            y: 4
            width: body.width - 32
            onRetry: page.model.refresh()
        }

        Flickable {
            id: list
            objectName: "orders-list"
            visible: page.model.face === "list"
            anchors.fill: parent
            anchors.topMargin: staleStrip.visible ? staleStrip.height + 4 : 0
            clip: true
            contentWidth: width
            contentHeight: cards.implicitHeight + 24
            boundsBehavior: Flickable.DragOverBounds
            // Pulled down past the top: the list loads again.
            onDragEnded: if (contentY < -64) page.model.refresh()

            Column {
                id: cards
                x: 16
                y: 8
                width: list.width - 32
                spacing: 12

                Repeater {
                    model: page.model.orders
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        objectName: "orders-card"
                        width: cards.width
                        height: content.implicitHeight + 28
                        radius: Theme.zuviR(12, Theme.revision)
                        color: Theme.dark ? Theme.withAlpha("#FFFFFF", 0.05) : "#ffffff"
                        border.width: Theme.dark ? 0 : 1
                        border.color: Theme.withAlpha(Theme.textPrimary, 0.08)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: card.modelData.title + ", " + card.modelData.status + ", " + card.modelData.amount
                        Accessible.description: card.modelData.tradeNo !== ""
                                                ? Localization.texts.t("orderNumberLabel") + card.modelData.tradeNo : ""

                        Column {
                            id: content
                            x: 14
                            y: 14
                            width: card.width - 28
                            spacing: 8

                            Item {
                                width: parent.width
                                height: Math.max(titleText.implicitHeight, chip.height)
                                Text {
                                    id: titleText
                                    anchors.left: parent.left
                                    anchors.right: chip.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    text: card.modelData.title
                                    font.pixelSize: 16
                                    font.weight: Font.Bold
                                    color: Theme.textPrimary
                                }
                                Rectangle {
                                    id: chip
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: chipText.implicitWidth + 16
                                    height: 24
                                    radius: 12
                                    color: Theme.withAlpha(page.toneColor(card.modelData.tone), 0.14)
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        textFormat: Text.PlainText
                                        text: card.modelData.status
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        color: page.toneColor(card.modelData.tone)
                                    }
                                }
                            }

                            Item {
                                width: parent.width
                                height: Math.max(periodText.implicitHeight, amountText.implicitHeight)
                                AppIcon {
                                    id: clock
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "schedule"
                                    size: 16
                                    color: Theme.textSecondary
                                }
                                Text {
                                    id: periodText
                                    anchors.left: clock.right
                                    anchors.leftMargin: 6
                                    anchors.right: amountText.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    text: card.modelData.period
                                    font.pixelSize: 14
                                    color: Theme.textSecondary
                                }
                                Text {
                                    id: amountText
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    text: card.modelData.amount
                                    font.pixelSize: 16
                                    font.weight: Font.Bold
                                    color: Theme.primary
                                }
                            }

                            Text {
                                visible: card.modelData.time !== ""
                                textFormat: Text.PlainText
                                text: card.modelData.time
                                font.pixelSize: 13
                                color: Theme.textDim
                            }

                            Text {
                                visible: card.modelData.tradeNo !== ""
                                width: parent.width
                                elide: Text.ElideMiddle
                                textFormat: Text.PlainText
                                text: Localization.texts.t("orderNumberLabel") + card.modelData.tradeNo
                                font.pixelSize: 12
                                color: Theme.textDim
                            }

                            Row {
                                id: actions
                                visible: card.modelData.actionable === true
                                anchors.right: parent.right
                                spacing: 8
                                Button {
                                    objectName: "orders-cancel"
                                    anchors.verticalCenter: actions.verticalCenter
                                    filled: false
                                    text: Localization.texts.t("orderCancelAction")
                                    onClicked: page.model.cancelOrder(card.modelData.tradeNo)
                                }
                                Button {
                                    objectName: "orders-pay"
                                    anchors.verticalCenter: actions.verticalCenter
                                    iconName: "payment"
                                    text: Localization.texts.t("goToPay")
                                    onClicked: page.model.goToPay(card.modelData.tradeNo)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
