pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The Plans tab: the title, the three filters, then the plan cards (two a
// row from 480 wide) under the stale strip after a failed refresh, or the
// spinner, the load failure or an empty state.
Rectangle {
    id: page
    required property PlansViewModel model
    color: Theme.shellBackground

    Text {
        id: title
        y: 14
        anchors.horizontalCenter: parent.horizontalCenter
        text: Localization.texts.t("xboardPlanInfo")
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: tabs
        objectName: "plan-filters"
        x: 16
        y: 52
        width: page.width - 32
        height: 40
        radius: Theme.radiusButton
        color: Theme.dark ? "transparent" : Theme.withAlpha(Theme.textSecondary, 0.08)
        border.color: Theme.dark ? Theme.border : "transparent"
        border.width: Theme.dark ? 1 : 0
        Row {
            anchors.fill: parent
            anchors.margins: 3
            Repeater {
                model: page.model.filters
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "plan-filter-" + tab.index
                    width: (tabs.width - 6) / 3
                    height: tabs.height - 6
                    radius: tabs.radius - 2
                    color: tab.modelData.selected ? (Theme.dark ? Theme.withAlpha(Theme.primary, 0.25) : Theme.primary)
                                                  : "transparent"
                    Accessible.role: Accessible.PageTab
                    Accessible.name: tab.modelData.label
                    Accessible.checkable: true
                    Accessible.checked: tab.modelData.selected
                    Accessible.focusable: true
                    Accessible.onPressAction: page.model.filter = tab.index
                    Row {
                        anchors.centerIn: parent
                        spacing: 5
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: tab.modelData.icon
                            size: 16
                            color: tabLabel.color
                        }
                        Text {
                            id: tabLabel
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, tab.width - 30)
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: tab.modelData.label
                            font.pixelSize: 14
                            font.weight: tab.modelData.selected ? Font.DemiBold : Font.Normal
                            color: tab.modelData.selected ? (Theme.dark ? Theme.textPrimary : Theme.onPrimary)
                                                          : Theme.textSecondary
                        }
                    }
                    TapHandler { onTapped: page.model.filter = tab.index }
                }
            }
        }
    }

    // The strip alone: the body is laid out below it here, so that its
    // delegates stay in this file's context.
    StaleDataNotice {
        id: notice
        anchors.top: tabs.bottom
        anchors.topMargin: 10
        width: parent.width
        height: notice.stale ? 48 : 0
        stale: page.model.stale
        message: Localization.texts.t("plansShowingLast")
        onRetry: page.model.refresh()
    }
    Item {
        id: body
        anchors.top: notice.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        BusyIndicator {
            objectName: "plans-loading"
            anchors.centerIn: parent
            size: 28
            visible: page.model.content === "loading"
            running: visible
        }
        LoadFailedView {
            anchors.fill: parent
            visible: page.model.content === "failed"
            active: visible
            model: page.model.loadFailed
        }
        Column {
            objectName: "plans-empty"
            anchors.centerIn: parent
            visible: page.model.content === "empty" || page.model.content === "filteredEmpty"
            spacing: 10
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "inbox"
                size: 48
                color: Theme.textDim
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: page.model.emptyText
                font.pixelSize: 15
                color: Theme.textSecondary
            }
        }
        Flickable {
            id: flick
            objectName: "plans-list"
            anchors.fill: parent
            visible: page.model.content === "plans"
            contentWidth: width
            contentHeight: grid.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            // A pull past the top refreshes.
            onDragEnded: if (flick.contentY < -64) page.model.refresh()
            readonly property bool twoColumns: width - 32 >= 480
            readonly property real cardWidth: twoColumns ? (width - 32 - 12) / 2 : width - 32
            function scrollToRequested() {
                const index = page.model.requestedIndex
                if (index < 0 || index >= cards.count)
                    return
                const card = cards.itemAt(index)
                if (card)
                    flick.contentY = Math.max(0, Math.min(card.y, flick.contentHeight - flick.height))
            }
            // After the cards are laid out.
            Timer {
                id: scrollLater
                interval: 0
                onTriggered: flick.scrollToRequested()
            }
            Connections {
                target: page.model
                function onChanged() { scrollLater.restart() }
            }
            Flow {
                id: grid
                x: 16
                y: 8
                width: flick.width - 32
                spacing: 12
                Repeater {
                    id: cards
                    model: page.model.cards
                    delegate: PlanCard {
                        required property var modelData
                        width: flick.cardWidth
                        card: modelData
                        imagesShown: page.model.imagesShown
                        onBuy: page.model.buy(modelData.id)
                        onShowImages: page.model.showImages()
                        onLinkOpened: (link) => page.model.openLink(link)
                    }
                }
            }
        }
    }
}
