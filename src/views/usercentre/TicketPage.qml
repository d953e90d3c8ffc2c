pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// My Tickets: one card per ticket (subject, status, priority, age); before a
// list the spinner or the load failure; an empty list shows its hint; a
// failed reload shows the stale-data strip above the cards. The round "+"
// opens the new-ticket sheet.
Rectangle {
    id: page
    required property TicketPageModel model

    color: Theme.bgTop

    UserCentreBar {
        id: bar
        width: parent.width
        namePrefix: "tickets"
        title: Localization.texts.t("mineMyTickets")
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
            objectName: "tickets-loading"
            anchors.centerIn: parent
            visible: page.model.face === "loading"
            size: 28
            color: Theme.primary
        }

        Repeater {
            model: page.model.face === "failed" && page.model.loadFailed !== null ? 1 : 0
            delegate: LoadFailedView {
                objectName: "tickets-load-failed"
                width: body.width
                height: body.height
                model: page.model.loadFailed
            }
        }

        Column {
            objectName: "tickets-empty"
            visible: page.model.face === "empty"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 10
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: Theme.zuviIcon("support_agent")
                size: 64
                color: Theme.textDim
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Localization.texts.t("noTicketRecords")
                font.pixelSize: 18
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Localization.texts.t("tapPlusToCreateTicket")
                font.pixelSize: 13
                color: Theme.textSecondary
            }
        }

        StaleDataStrip {
            id: staleStrip
            objectName: "tickets-stale"
            namePrefix: "tickets"
            visible: page.model.stale && page.model.face !== "failed"
            x: 16
            y: 4
            width: body.width - 32
            onRetry: page.model.refresh()
        }

        Flickable {
            id: list
            objectName: "tickets-list"
            visible: page.model.face === "list"
            anchors.fill: parent
            anchors.topMargin: staleStrip.visible ? staleStrip.height + 4 : 0
            clip: true
            contentWidth: width
            contentHeight: cards.implicitHeight + 96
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
                    model: page.model.tickets
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        objectName: "tickets-card"
                        width: cards.width
                        height: content.implicitHeight + 28
                        radius: Theme.zuviR(14, Theme.revision)
                        color: Theme.dark ? Theme.surface : "#FFFFFF"
                        border.width: 1
                        border.color: Theme.dark ? Theme.withAlpha("#FFFFFF", 0.08) : "#E0E5EC"
                        Accessible.role: Accessible.Button
                        Accessible.name: card.modelData.subject + ", " + card.modelData.status
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.openTicket(card.modelData.id)

                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: Theme.textPrimary
                            opacity: tap.pressed ? 0.06 : 0
                        }
                        TapHandler {
                            id: tap
                            onTapped: page.model.openTicket(card.modelData.id)
                        }

                        Column {
                            id: content
                            x: 14
                            y: 14
                            width: card.width - 28
                            spacing: 10

                            Item {
                                width: parent.width
                                height: Math.max(subjectText.implicitHeight, statusChip.height)
                                Text {
                                    id: subjectText
                                    anchors.left: parent.left
                                    anchors.right: statusChip.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    text: card.modelData.subject
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                                TicketChip {
                                    id: statusChip
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    label: card.modelData.status
                                    tone: card.modelData.statusTone
                                }
                            }

                            Item {
                                width: parent.width
                                height: 22
                                TicketChip {
                                    anchors.verticalCenter: parent.verticalCenter
                                    label: card.modelData.priority
                                    tone: card.modelData.priorityTone
                                    weight: Font.Medium
                                }
                                Row {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    AppIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: Theme.zuviIcon("access_time")
                                        size: 14
                                        color: Theme.textSecondary
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        textFormat: Text.PlainText
                                        text: card.modelData.time
                                        font.pixelSize: 12
                                        color: Theme.textSecondary
                                    }
                                    AppIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: Theme.zuviIcon("chevron_right")
                                        size: 18
                                        color: Theme.textDim
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "tickets-new"
            visible: page.model.face !== "loading"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            width: newRow.implicitWidth + 32
            height: 48
            radius: 24
            color: Theme.primary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("newTicket")
            Accessible.focusable: true
            Accessible.onPressAction: page.model.newTicket()
            Row {
                id: newRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: Theme.zuviIcon("add")
                    size: 20
                    color: "#FFFFFF"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("newTicket")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "#FFFFFF"
                }
            }
            TapHandler { onTapped: page.model.newTicket() }
        }
    }
}
