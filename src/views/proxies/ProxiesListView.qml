pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The list style: every group's header, and under an expanded one its rows
// of cards, in one list of fixed item heights. The header of the group at
// the top stays pinned over the list until the next header pushes it up.
Item {
    id: view
    required property ProxiesPageModel page
    clip: true

    function scrollTo(offset) {
        const max = Math.max(list.contentHeight - list.height + list.topMargin + list.bottomMargin, 0)
        list.contentY = Math.min(offset, max) - list.topMargin
    }

    ListView {
        id: list
        objectName: "proxies-list"
        anchors.fill: parent
        topMargin: 16
        bottomMargin: 16
        clip: true
        reuseItems: true
        model: view.page.listModel
        onWidthChanged: view.page.setViewWidth(list.width - 32)
        onContentYChanged: view.page.adjustHeader(list.contentY + list.topMargin)
        delegate: Item {
            id: item
            required property string kind
            required property string group
            required property real itemHeight
            required property var cells
            required property string typeName
            required property string chosen
            required property bool expanded
            width: list.width
            height: item.itemHeight

            ProxyGroupHeader {
                visible: item.kind === "header"
                x: 16
                width: item.width - 32
                height: item.height
                group: item.group
                typeName: item.typeName
                chosen: item.chosen
                expanded: item.expanded
                textScale: view.page.textScale
                onToggled: view.page.toggleUnfold(item.group)
                onLocate: view.scrollTo(view.page.locateInList(item.group))
                onTest: view.page.testGroup(item.group)
            }
            Row {
                visible: item.kind === "row"
                x: 16
                spacing: 8
                Repeater {
                    model: item.kind === "row" ? item.cells : []
                    delegate: ProxyCard {
                        id: card
                        required property var modelData
                        width: (item.width - 32 - 8 * (view.page.columns - 1)) / view.page.columns
                        height: item.height
                        name: card.modelData.name
                        label: card.modelData.label
                        desc: card.modelData.desc
                        delayText: card.modelData.delayText
                        band: card.modelData.band
                        selected: card.modelData.selected
                        favorite: card.modelData.favorite
                        pinned: card.modelData.pinned
                        pseudo: card.modelData.pseudo
                        cardType: view.page.cardType
                        textScale: view.page.textScale
                        onChosen: view.page.selectNode(item.group, card.name)
                        onFavoriteToggled: view.page.toggleFavorite(card.name)
                        onFavoriteMenuRequested: view.page.requestFavoriteMenu(card.name)
                        onDelayTapped: view.page.testNode(item.group, card.name)
                    }
                }
            }
        }
    }

    Rectangle {
        id: pinned
        objectName: "proxies-pinned-header"
        visible: view.page.pinnedIndex >= 0 && !view.page.empty
        y: -view.page.pinnedOffset
        width: view.width
        height: view.page.headerHeight + 24
        color: Theme.bgTop
        ProxyGroupHeader {
            x: 16
            y: 16
            width: pinned.width - 32
            height: view.page.headerHeight
            group: view.page.pinnedGroup
            typeName: view.page.pinnedTypeName
            chosen: view.page.pinnedChosen
            expanded: view.page.pinnedExpanded
            textScale: view.page.textScale
            onToggled: view.page.toggleUnfold(view.page.pinnedGroup)
            onLocate: view.scrollTo(view.page.locateInList(view.page.pinnedGroup))
            onTest: view.page.testGroup(view.page.pinnedGroup)
        }
    }
}
