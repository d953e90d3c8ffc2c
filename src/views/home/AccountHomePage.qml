pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo
import QtQuick.Templates as T

// The home tab: a transparent top bar (the notice bell on the left, the
// support and TUN chips on the right) over the skin's home body, which lays
// out the modules this page hands it.
Rectangle {
    id: page
    required property AccountHomeModel model
    // Behind the top bar too, so the body's band or field reaches the top.
    color: Theme.homeBackground

    readonly property real iconSize: page.width >= 600 ? 28 : 24
    // Outside a route stack (a grab, a test) the page counts as shown.
    readonly property bool onTop: T.StackView.view ? T.StackView.status === T.StackView.Active : true

    // Shown while its tab is selected and nothing covers it.
    Binding {
        target: page.model
        property: "shown"
        value: page.visible && page.onTop
    }
    // What moves on the home (the banner's titles, the hint's bob) moves only
    // while it can be seen: not on another tab or page, nor while the window
    // is hidden in the tray or minimised. Motion nobody sees still costs a
    // drawn frame each time.
    readonly property bool seen: page.model.shown && page.Window.visibility !== Window.Hidden
                                     && page.Window.visibility !== Window.Minimized
    Binding {
        target: page.model.noticeBanner
        when: page.model.noticeBanner !== null
        property: "onScreen"
        value: page.seen
    }
    // The skins' own connect controls pulse only while seen too.
    Binding {
        target: page.model.homeSlots
        property: "seen"
        value: page.seen
    }

    Component.onCompleted: {
        const record = page.model.homeSlots
        const tops = []
        if (page.model.noticeBanner)
            tops.push(noticeBannerSlot)
        tops.push(chainIssueSlot)
        tops.push(recommendSlot)
        record.banners = tops
        record.outboundMode = outboundSlot
        record.usage = usageSlot
        record.nodeSelector = nodeSlot
        record.classicConnect = classicConnectSlot
        if (page.model.connectHint)
            record.connectHint = hintSlot
        Qt.callLater(page.model.firstShowLoad)
    }

    Component {
        id: noticeBannerSlot
        NoticeBanner { model: page.model.noticeBanner }
    }
    Component {
        id: chainIssueSlot
        // Why a chain the user set up carries no traffic; a tap opens the
        // chain page.
        ProxyChainIssueBanner {
            tappable: true
            leftInset: 10
            topInset: 8
            rightInset: 10
        }
    }
    Component {
        id: recommendSlot
        // Only in a narrow window.
        ComponentHost {
            active: page.model.narrow && page.model.recommendApps !== null
            sourceComponent: RecommendAppsSection {
                model: page.model.recommendApps
            }
        }
    }
    Component {
        id: classicConnectSlot
        ClassicConnectBlock {
            model: page.model.connectButton
            live: page.model.homeSlots.status
            seen: page.seen
        }
    }
    Component {
        id: hintSlot
        FirstConnectHint {
            model: page.model.connectHint
            seen: page.seen
        }
    }
    Component {
        id: nodeSlot
        NodeSelectorBar { model: page.model.nodeSelector }
    }
    Component {
        id: usageSlot
        SubscriptionUsageCard { model: page.model.usage }
    }
    Component {
        id: outboundSlot
        BoardOutboundMode { model: page.model.outboundMode }
    }

    component ChipButton: Item {
        id: chip
        property string icon
        property string label
        signal pressed()
        implicitWidth: page.iconSize + 20
        implicitHeight: page.iconSize + 20
        Accessible.role: Accessible.Button
        Accessible.name: chip.label
        Accessible.focusable: true
        Accessible.onPressAction: chip.pressed()
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: tap.pressed ? Theme.surfaceAlt : Theme.surface
            border.color: Theme.border
            border.width: 1
        }
        AppIcon {
            anchors.centerIn: parent
            name: chip.icon
            size: page.iconSize
            color: Theme.textPrimary
        }
        TapHandler {
            id: tap
            onTapped: chip.pressed()
        }
        HoverHandler { id: hover }
        Rectangle {
            visible: hover.hovered && chip.label !== ""
            z: 10
            y: chip.height + 4
            x: (chip.width - width) / 2
            width: tipText.implicitWidth + 16
            height: tipText.implicitHeight + 8
            radius: 6
            color: Theme.inverseSurface
            Text {
                id: tipText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: chip.label
                color: Theme.onInverseSurface
                font.pixelSize: 12
            }
        }
    }

    Item {
        id: topBar
        objectName: "home-top-bar"
        z: 1
        width: parent.width
        height: page.iconSize + 36

        ChipButton {
            objectName: "home-notice-chip"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: page.model.bellFilled ? "notifications" : "notifications_none"
            label: SkinTexts.text("notice", SkinTexts.revision)
            onPressed: {
                KeyboardFocus.remove(page)
                page.model.openNotices()
            }
        }
        // The route pill, centred between the chips; hidden while the panel
        // offers no routes.
        HomeNodeLinePill {
            objectName: "home-node-line"
            anchors.centerIn: parent
            width: Math.min(implicitWidth,
                            parent.width - 2 * (Math.max(page.iconSize + 32, actions.width + 20) + 8))
            picker: page.model.nodeLines
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8 + 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ChipButton {
                objectName: "home-support-chip"
                visible: page.model.supportVisible
                icon: "support_agent"
                label: SkinTexts.text("onlineSupport", SkinTexts.revision)
                onPressed: page.model.openSupport()
            }
            ChipButton {
                objectName: "home-tun-chip"
                icon: "vpn_lock"
                label: SkinTexts.text("tun", SkinTexts.revision)
                onPressed: tunPopup.open()
            }
        }
    }

    // The TUN switch of the network settings in a small card under the top
    // bar's right corner; a tap anywhere else closes it, and so does Esc: the
    // card takes the keyboard focus while open (a popup without it never
    // sees the key, which went to the page's back instead).
    T.Popup {
        id: tunPopup
        objectName: "home-tun-popup"
        parent: page
        // Modal under a clear dimmer: the tap beside it closes it and reaches
        // nothing beneath (see PopupShield).
        modal: true
        dim: true
        T.Overlay.modal: Item {}
        focus: true
        closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape
        width: Math.min(320, page.width - 24)
        x: page.width - width - 12
        y: topBar.height
        padding: 4
        height: implicitContentHeight + topPadding + bottomPadding
        background: Rectangle {
            color: Theme.surface
            radius: Theme.zuviR(16, Theme.revision)
            border.color: Theme.border
            border.width: 1
            PopupShield {}
        }
        contentItem: ListItem {
            objectName: "home-tun-row"
            BrandHomeScope.popup: true
            readonly property TunSwitchModel tun: page.model.tunSwitch
            rowKind: "switch"
            title: tun.title
            subtitle: tun.subtitle
            subtitleColor: tun.unavailable ? Theme.warning : Theme.textSecondary
            checked: tun.checked
            onToggledTo: value => tun.toggle(value)
        }
    }

    Loader {
        id: body
        objectName: "home-body"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        source: page.model.homeBody
        onLoaded: item.pageSlots = page.model.homeSlots
    }

    // The route sheet is made when it first opens, not at start (most runs
    // never open it), and then kept for the next opening. It draws in the
    // window's overlay: its holder here draws nothing.
    ComponentHost {
        id: lineSheet
        objectName: "home-node-line-sheet"
        visible: false
        active: (page.model.nodeLines !== null && page.model.nodeLines.sheetOpen) || lineSheet.item !== null
        sourceComponent: Item {
            NodeLineSheet {
                parent: page
                picker: page.model.nodeLines
            }
        }
    }
}
