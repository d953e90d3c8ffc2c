pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The tab style: a strip of group tabs and a grid of the current group's
// cards, with the floating delay-test button. When the strip is wider than
// the page a button at its end lists every group.
Item {
    id: view
    required property ProxiesPageModel page

    function locate() {
        const target = Math.min(view.page.locateInTab(), Math.max(grid.contentHeight - grid.height + 112, 0))
        if (grid.contentHeight > grid.height)
            grid.contentY = Math.max(target, 0) - grid.topMargin
    }

    ListView {
        id: strip
        objectName: "proxies-tab-strip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 44
        orientation: ListView.Horizontal
        leftMargin: 16
        rightMargin: strip.overflow ? 48 : 16
        spacing: 4
        clip: true
        readonly property bool overflow: strip.contentWidth + 32 > strip.width
        model: view.page.groupNames
        currentIndex: view.page.currentIndex
        delegate: Item {
            id: tab
            required property string modelData
            required property int index
            width: tabText.implicitWidth + 24
            height: strip.height
            Accessible.role: Accessible.PageTab
            Accessible.name: tab.modelData
            Accessible.selectable: true
            Accessible.selected: tab.index === view.page.currentIndex
            Accessible.focusable: true
            Accessible.onPressAction: view.page.selectTab(tab.index)
            Label {
                id: tabText
                anchors.centerIn: parent
                text: tab.modelData
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: tab.index === view.page.currentIndex ? Font.DemiBold : Font.Normal
                color: tab.index === view.page.currentIndex ? (Theme.themed ? Theme.tabBar.label : Theme.primary)
                                                            : (Theme.themed ? Theme.tabBar.unselectedLabel
                                                                            : Theme.textSecondary)
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: tabText.implicitWidth
                height: 3
                radius: 1.5
                color: Theme.themed ? Theme.tabBar.indicator : Theme.primary
                visible: tab.index === view.page.currentIndex
            }
            TapHandler { onTapped: view.page.selectTab(tab.index) }
        }
    }
    // A skin's theme draws a hairline under the tabs.
    Hairline {
        visible: Theme.themed
        anchors.left: strip.left
        anchors.right: strip.right
        anchors.top: strip.bottom
        color: Theme.tabBar.divider
    }
    Rectangle {
        objectName: "proxies-more-groups"
        visible: strip.overflow
        anchors.right: parent.right
        anchors.top: strip.top
        width: 48
        height: strip.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.withAlpha(Theme.surface, 15 / 255) }
            GradientStop { position: 0.1; color: Theme.surface }
        }
        Accessible.role: Accessible.Button
        Accessible.name: Localization.texts.t("more")
        Accessible.focusable: true
        Accessible.onPressAction: moreSheet.open()
        AppIcon {
            anchors.centerIn: parent
            name: "expand_more"
            size: 22
            color: Theme.textSecondary
        }
        TapHandler { onTapped: moreSheet.open() }
    }

    GridView {
        id: grid
        objectName: "proxies-grid"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: strip.bottom
        anchors.bottom: parent.bottom
        leftMargin: 16
        rightMargin: 8
        topMargin: 16
        bottomMargin: 96
        clip: true
        reuseItems: true
        cellWidth: (grid.width - 24) / Math.max(view.page.columns, 1)
        cellHeight: view.page.cardHeight + 8
        model: view.page.currentNodes
        onWidthChanged: view.page.setViewWidth(grid.width)
        delegate: Item {
            id: cell
            required property string name
            required property string label
            required property string desc
            required property string delayText
            required property string band
            required property bool selected
            required property bool favorite
            required property bool pinned
            required property bool pseudo
            width: grid.cellWidth
            height: grid.cellHeight
            ProxyCard {
                width: cell.width - 8
                height: view.page.cardHeight
                name: cell.name
                label: cell.label
                desc: cell.desc
                delayText: cell.delayText
                band: cell.band
                selected: cell.selected
                favorite: cell.favorite
                pinned: cell.pinned
                pseudo: cell.pseudo
                cardType: view.page.cardType
                textScale: view.page.textScale
                onChosen: view.page.selectNode(view.page.currentNodes.group, cell.name)
                onFavoriteToggled: view.page.toggleFavorite(cell.name)
                onFavoriteMenuRequested: view.page.requestFavoriteMenu(cell.name)
                onDelayTapped: view.page.testNode(view.page.currentNodes.group, cell.name)
            }
        }
    }

    DelayTestButton {
        objectName: "proxies-test-button"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        running: view.page.groupTestRunning
        onPressed: view.page.testCurrentGroup()
    }

    // A named type rather than an inline delegate: ids in a deferred
    // contentItem, even a delegate's, make the linter warn.
    component GroupChip: Rectangle {
        id: chip
        required property string modelData
        required property int index
        objectName: "proxies-group-chip-" + chip.index
        width: chipText.implicitWidth + 24
        height: 34
        radius: 10
        color: chip.index === view.page.currentIndex ? Theme.withAlpha(Theme.primary, 0.14) : Theme.surfaceAlt
        border.width: 1
        border.color: chip.index === view.page.currentIndex ? Theme.primary : Theme.border
        Accessible.role: Accessible.ListItem
        Accessible.name: chip.modelData
        Accessible.selectable: true
        Accessible.selected: chip.index === view.page.currentIndex
        Accessible.focusable: true
        Accessible.onPressAction: chip.choose()
        function choose() {
            view.page.selectTab(chip.index)
            moreSheet.close()
        }
        Label {
            id: chipText
            anchors.centerIn: parent
            text: chip.modelData
            textFormat: Text.PlainText
        }
        TapHandler {
            onTapped: chip.choose()
        }
    }

    T.Popup {
        id: moreSheet
        // Open, it holds the keyboard focus, so Esc reaches it.
        focus: true
        objectName: "proxies-group-sheet"
        parent: view
        width: view.width
        y: view.height - moreSheet.height
        // A bare template popup takes no height from its content: without
        // one the sheet had none and its chips stood below the page.
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        modal: true
        dim: true
        padding: 16
        // The dimmer holds the presses beside the sheet (see PopupShield).
        T.Overlay.modal: Rectangle {
            color: Theme.withAlpha("#000000", 0.35)
        }
        background: Rectangle {
            color: Theme.surface
            radius: 16
            PopupShield {}
        }
        contentItem: Column {
            spacing: 12
            Label {
                text: Localization.texts.t("proxyGroup")
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Flow {
                width: moreSheet.availableWidth
                spacing: 8
                Repeater {
                    model: view.page.groupNames
                    delegate: GroupChip {}
                }
            }
        }
    }
}
