pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The node-selection page: the route bar, then the groups in tabs or in one
// list by the proxies style; without groups, why there are none.
Rectangle {
    id: root
    required property ProxiesPageModel model
    /// The route picker; none: no route bar.
    property NodeLinePickerModel lines: root.model.lines
    property bool searching: root.model.query.length > 0
    /// The tab view while the tab style is shown.
    property ProxiesTabView tabs: null
    color: Theme.bgTop

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 52
        AppIcon {
            id: back
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_left"
            size: 28
            color: Theme.textPrimary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("back")
            Accessible.focusable: true
            Accessible.onPressAction: Router.pop()
            TapHandler { onTapped: Router.pop() }
        }
        Label {
            visible: !root.searching
            anchors.centerIn: parent
            text: Localization.texts.t("proxies")
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Rectangle {
            visible: root.searching
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: searchIcon.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 36
            radius: 10
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            T.TextField {
                id: searchField
                objectName: "proxies-search"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 10
                anchors.verticalCenter: parent.verticalCenter
                padding: 0
                implicitHeight: Math.max(searchField.contentHeight, 20)
                text: root.model.query
                color: Theme.textPrimary
                font.pixelSize: 14
                Accessible.name: Localization.texts.t("searchNodes")
                onTextEdited: root.model.setQuery(searchField.text)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: searchField.text.length === 0
                    text: Localization.texts.t("searchNodes")
                    color: Theme.textDim
                    font.pixelSize: 14
                }
            }
        }
        AppIcon {
            id: chainIcon
            objectName: "proxies-chain"
            visible: !root.searching
            anchors.right: searchIcon.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "link"
            size: 24
            color: Theme.textSecondary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("proxyChain")
            Accessible.focusable: true
            Accessible.onPressAction: Router.pushLocation("/proxy-chain")
            TapHandler { onTapped: Router.pushLocation("/proxy-chain") }
        }
        AppIcon {
            id: searchIcon
            objectName: "proxies-search-toggle"
            anchors.right: locateIcon.visible ? locateIcon.left : parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: root.searching ? "close" : "search"
            size: 24
            color: Theme.textSecondary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t(root.searching ? "close" : "search")
            Accessible.focusable: true
            Accessible.onPressAction: searchIcon.flip()
            function flip() {
                if (root.searching)
                    root.model.setQuery("")
                root.searching = !root.searching
            }
            TapHandler {
                onTapped: searchIcon.flip()
            }
        }
        AppIcon {
            id: locateIcon
            objectName: "proxies-locate"
            visible: root.model.tabStyle && !root.model.empty
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "adjust"
            size: 24
            color: Theme.textSecondary
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("selected")
            Accessible.focusable: true
            Accessible.onPressAction: if (root.tabs) root.tabs.locate()
            TapHandler { onTapped: if (root.tabs) root.tabs.locate() }
        }
    }

    NodeLineBar {
        id: lineBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        picker: root.lines
        background: root.color
    }

    NodeListEmptyStatus {
        objectName: "proxies-empty"
        visible: root.model.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lineBar.bottom
        anchors.bottom: parent.bottom
        model: root.model.emptyStatus
    }

    ComponentHost {
        id: tabView
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lineBar.bottom
        anchors.bottom: parent.bottom
        active: root.model.tabStyle && !root.model.empty
        sourceComponent: ProxiesTabView { page: root.model }
        onLoaded: root.tabs = tabView.item as ProxiesTabView
    }
    ComponentHost {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lineBar.bottom
        anchors.bottom: parent.bottom
        active: !root.model.tabStyle && !root.model.empty
        sourceComponent: ProxiesListView { page: root.model }
    }

    NodeLineSheet {
        parent: root
        picker: root.lines
    }

    // The menu's row, a named type: ids in a deferred contentItem make the
    // linter warn.
    component FavoriteMenuRow: Item {
        objectName: "proxies-favorite-row"
        Accessible.role: Accessible.ListItem
        Accessible.name: menuLabel.text
        Accessible.focusable: true
        Accessible.onPressAction: favoriteMenu.toggle()
        AppIcon {
            id: menuIcon
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            name: favoriteMenu.favorite ? "star_border" : "star"
            size: 22
            color: "#FFFFB300"
        }
        Label {
            id: menuLabel
            anchors.left: menuIcon.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: Localization.texts.t(favoriteMenu.favorite ? "nodeFavoriteRemove" : "nodeFavoriteAdd")
            font.pixelSize: 15
        }
        TapHandler {
            onTapped: favoriteMenu.toggle()
        }
    }

    // The favourites menu of a long-pressed node: one row that adds or
    // removes the mark.
    T.Popup {
        id: favoriteMenu
        // Open, it holds the keyboard focus, so Esc reaches it.
        focus: true
        objectName: "proxies-favorite-menu"
        property string nodeName: ""
        property bool favorite: false
        function toggle() {
            favoriteMenu.close()
            root.model.toggleFavorite(favoriteMenu.nodeName)
        }
        parent: root
        modal: true
        dim: true
        width: root.width
        y: root.height - favoriteMenu.height
        height: 56 + favoriteMenu.topPadding + favoriteMenu.bottomPadding
        topPadding: 12
        bottomPadding: 12
        T.Overlay.modal: Rectangle {
            color: Theme.withAlpha("#000000", 0.35)
        }
        background: Rectangle {
            color: Theme.surface
            radius: 16
            PopupShield {}
        }
        contentItem: FavoriteMenuRow {}
    }
    Connections {
        target: root.model
        function onFavoriteMenuRequested(node, favorite) {
            favoriteMenu.nodeName = node
            favoriteMenu.favorite = favorite
            favoriteMenu.open()
        }
    }
}
