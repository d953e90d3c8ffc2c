import QtQuick
import Kestivo.Ui

// The iOS account home: the banners, the large status title with the run
// time, the exit country, the VPN switch row, the node and mode rows, the
// upload and download rows and the usage card, as one list at most 560
// wide on the grey page.
HomeBodyBase {
    id: home
    // Large system text grows the home by at most this much.
    TextScale.cap: 1.3
    // The home cards inside take the skin's primary as their accent.
    HomeAccentScope.accent: Theme.primary
    HomeAccentScope.secondary: Theme.primary
    HomeAccentScope.inkOnAccent: Theme.onPrimary
    readonly property HomeSlots homeSlots: home.pageSlots
    readonly property connectVisual visual: home.homeSlots && home.homeSlots.connect ? home.homeSlots.connect.visual
                                                                                     : defaultVisual
    // The status in its parts, so that each second's run time runs again only
    // the line showing it.
    readonly property LiveHomeStatus live: home.homeSlots ? home.homeSlots.status : null
    readonly property bool connected: home.live ? home.live.connected : false
    readonly property bool direct: home.live ? home.live.direct : false
    readonly property string label: home.live ? home.live.label : ""
    readonly property string runTime: home.live ? home.live.runTime : ""
    property connectVisual defaultVisual

    // Without a connect binding (none handed over, or gone with its page) the
    // control shows the defaults and a tap does nothing.
    function tapConnect() {
        if (home.homeSlots && home.homeSlots.connect)
            home.homeSlots.connect.tap()
    }

    // No page colour of its own: the home page behind is this skin's grey
    // already, and one more full-window fill would be painted again under
    // every frame's changes.

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: list
            width: Math.min(560, parent.width)
            x: (parent.width - list.width) / 2

            Repeater {
                model: home.homeSlots ? home.homeSlots.banners : []
                // A banner with nothing to say has no height: its host then
                // stays out of the scene too.
                delegate: ComponentHost {
                    id: bannerHost
                    required property Component modelData
                    visible: bannerHost.height > 0
                    width: parent ? parent.width : 0
                    sourceComponent: modelData
                }
            }

            Column {
                objectName: "ios-status-header"
                x: 20
                width: list.width - 40
                topPadding: 4
                spacing: 2
                Text {
                    objectName: "ios-status-title"
                    width: parent.width
                    height: 34 * 1.2
                    textFormat: Text.PlainText
                    text: home.direct ? SkinTexts.text("directNotProxied", SkinTexts.revision)
                                      : home.connected ? SkinTexts.text("connected", SkinTexts.revision)
                                                       : SkinTexts.text("disconnected", SkinTexts.revision)
                    color: home.direct ? Theme.warning : Theme.textPrimary
                    font.pixelSize: Math.round(34 * TextScale.factor)
                    font.weight: Font.Bold
                    font.letterSpacing: -0.8
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                }
                Text {
                    objectName: "ios-status-detail"
                    width: parent.width
                    // Not connected: one blank, so the line keeps its height.
                    text: !home.connected ? " "
                        : home.direct || home.label === SkinTexts.text("connected", SkinTexts.revision)
                          ? home.runTime : String.fromCharCode(0x2068) + home.label + String.fromCharCode(0x2069) + "  ·  " + home.runTime
                    // The label can be a node's name as the subscription wrote it:
                    // plain, and isolated so a right-to-left name keeps its own
                    // order without turning the run time around it.
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.textSecondary
                    font.pixelSize: Math.round(15 * TextScale.factor)
                    lineHeight: 1.3
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Item {
                width: list.width
                height: exitLabel.implicitHeight + 2
                ExitCountryLabel {
                    id: exitLabel
                    x: 20
                    y: 2
                    width: Math.min(exitLabel.implicitWidth, list.width - 40)
                    model: home.homeSlots ? home.homeSlots.exitCountry : null
                    color: Theme.textSecondary
                    fontSize: 13
                }
            }

            ComponentHost {
                id: hintHost
                objectName: "ios-connect-hint"
                // Out of the scene once the hint is done.
                visible: hintHost.height > 0
                // The arrow points at the switch at the row's end.
                x: Math.max(20, Math.min(list.width - width - 12, list.width - 57 - width / 2))
                sourceComponent: home.homeSlots ? home.homeSlots.connectHint : null
            }

            IosSection {
                width: list.width
                IosRow {
                    id: vpnRow
                    objectName: "ios-vpn-row"
                    width: parent.width
                    icon: "ios:power"
                    iconColor: home.visual.on && !home.visual.pending ? Theme.success : "#ff8e8e93"
                    title: "VPN"
                    tappable: home.visual.tappable
                    onTapped: home.tapConnect()
                    trailingItem: IosVpnControl {
                        text: vpnRow.title
                        busy: home.visual.busy
                        pending: home.visual.pending
                        on: home.visual.on
                        onToggled: home.tapConnect()
                    }
                }
            }

            IosSection {
                width: list.width
                ComponentHost {
                    width: parent.width
                    sourceComponent: home.homeSlots ? home.homeSlots.nodeSelector : null
                }
                ComponentHost {
                    width: parent.width
                    sourceComponent: home.homeSlots ? home.homeSlots.outboundMode : null
                }
            }

            IosSection {
                width: list.width
                IosRow {
                    objectName: "ios-upload-row"
                    width: parent.width
                    icon: "ios:up_arrow"
                    iconColor: "#ffff9500"
                    title: SkinTexts.text("upload", SkinTexts.revision)
                    additionalInfo: home.live ? home.live.upSpeed : ""
                }
                IosRow {
                    objectName: "ios-download-row"
                    width: parent.width
                    icon: "ios:down_arrow"
                    iconColor: "#ff34c759"
                    title: SkinTexts.text("download", SkinTexts.revision)
                    additionalInfo: home.live ? home.live.downSpeed : ""
                }
            }

            Item { width: 1; height: 22 }

            ComponentHost {
                x: 16
                width: list.width - 32
                sourceComponent: home.homeSlots ? home.homeSlots.usage : null
            }
        }
    }
}
