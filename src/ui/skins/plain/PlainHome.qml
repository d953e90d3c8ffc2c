import QtQuick
import Kestivo.Ui

// The plain account home: a `primary` band with the status block (shield,
// state title, exit country, detail line, upload and download), a card
// with the connect bar overlapping the band's lower edge by 44, then the
// banners, the node and mode section and the usage view, as one list at
// most 560 wide.
HomeBodyBase {
    id: home
    TextScale.cap: 1.2
    // The home cards inside take the skin's primary as their accent.
    HomeAccentScope.accent: Theme.primary
    HomeAccentScope.secondary: Theme.primary
    HomeAccentScope.inkOnAccent: Theme.onPrimary
    readonly property HomeSlots homeSlots: home.pageSlots
    readonly property connectVisual visual: home.homeSlots && home.homeSlots.connect ? home.homeSlots.connect.visual
                                                                                     : defaultVisual
    readonly property homeStatus status: home.homeSlots && home.homeSlots.status ? home.homeSlots.status.status
                                                                                 : defaultStatus
    property connectVisual defaultVisual
    property homeStatus defaultStatus
    readonly property color ink: Theme.onPrimary
    readonly property color dimInk: Theme.withAlpha(Theme.onPrimary, 0.72)
    readonly property string connectedText: SkinTexts.text("connected", SkinTexts.revision)

    // Without a connect binding (none handed over, or gone with its page) the
    // bar shows the defaults and a tap does nothing.
    function tapConnect() {
        if (home.homeSlots && home.homeSlots.connect)
            home.homeSlots.connect.tap()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.bgTop
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: list.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: list
            width: scroller.width
            readonly property real bodyWidth: Math.min(560, list.width)
            readonly property real bodyX: (list.width - list.bodyWidth) / 2

            Item {
                id: header
                width: list.width
                height: headerColumn.implicitHeight

                Rectangle {
                    objectName: "plain-band"
                    width: parent.width
                    height: Math.max(0, header.height - 44)
                    color: Theme.primary
                }
                Column {
                    id: headerColumn
                    x: list.bodyX
                    width: list.bodyWidth

                    Column {
                        objectName: "plain-status"
                        width: parent.width
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: 8
                        bottomPadding: 16
                        readonly property real inner: width - 40

                        Row {
                            width: parent.inner
                            spacing: 10
                            AppIcon {
                                objectName: "plain-status-shield"
                                anchors.verticalCenter: parent.verticalCenter
                                name: home.status.connected && !home.status.direct ? "td:shield" : "td:shield_outline"
                                size: 30
                                color: home.ink
                            }
                            Text {
                                objectName: "plain-status-title"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 40 - exit.width - 10
                                height: 28 * 1.3
                                textFormat: Text.PlainText
                                text: home.status.direct ? SkinTexts.text("directNotProxied", SkinTexts.revision)
                                                         : home.status.connected ? home.connectedText
                                                                                 : SkinTexts.text("disconnected", SkinTexts.revision)
                                color: home.ink
                                font.pixelSize: Math.round(28 * TextScale.factor)
                                font.weight: Font.DemiBold
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 12
                                maximumLineCount: 1
                                verticalAlignment: Text.AlignVCenter
                                horizontalAlignment: Text.AlignLeft
                            }
                            ExitCountryLabel {
                                id: exit
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 132)
                                model: home.homeSlots ? home.homeSlots.exitCountry : null
                                color: home.dimInk
                                fontSize: 12
                            }
                        }
                        Item { width: 1; height: 2 }
                        Text {
                            objectName: "plain-status-detail"
                            width: parent.inner
                            // Not connected: one blank, so the line keeps its height.
                            text: !home.status.connected ? " "
                                : home.status.direct || home.status.label === home.connectedText
                                  ? home.status.runTime
                                  : String.fromCharCode(0x2068) + home.status.label + String.fromCharCode(0x2069) + "  ·  " + home.status.runTime
                            // A node's name as the subscription wrote it: plain,
                            // and isolated from the run time.
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            color: home.dimInk
                            font.pixelSize: Math.round(14 * TextScale.factor)
                            lineHeight: 1.4
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Item { width: 1; height: 18 }
                        Row {
                            width: parent.inner
                            PlainStat {
                                objectName: "plain-upload"
                                width: parent.width / 2
                                icon: "arrow_upward_rounded"
                                label: SkinTexts.text("upload", SkinTexts.revision)
                                value: home.status.upSpeed
                                ink: home.ink
                                dimInk: home.dimInk
                            }
                            PlainStat {
                                objectName: "plain-download"
                                width: parent.width / 2
                                icon: "arrow_downward_rounded"
                                label: SkinTexts.text("download", SkinTexts.revision)
                                value: home.status.downSpeed
                                ink: home.ink
                                dimInk: home.dimInk
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: panel.implicitHeight
                        PlainPanel {
                            id: panel
                            x: 16
                            width: parent.width - 32
                            Column {
                                width: parent.width
                                SkinConnectHint {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    homeSlots: home.homeSlots
                                }
                                PlainConnectBar {
                                    objectName: "plain-connect"
                                    width: parent.width
                                    visual: home.visual
                                    onTapped: home.tapConnect()
                                }
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "plain-banners"
                x: list.bodyX
                width: list.bodyWidth
                visible: bannerRepeater.count > 0
                Repeater {
                    id: bannerRepeater
                    model: home.homeSlots ? home.homeSlots.banners : []
                    delegate: ComponentHost {
                        required property Component modelData
                        width: parent ? parent.width : 0
                        sourceComponent: modelData
                    }
                }
            }

            PlainSection {
                objectName: "plain-node-section"
                x: list.bodyX
                width: list.bodyWidth
                ComponentHost {
                    width: parent.width
                    sourceComponent: home.homeSlots ? home.homeSlots.nodeSelector : null
                }
                ComponentHost {
                    width: parent.width
                    sourceComponent: home.homeSlots ? home.homeSlots.outboundMode : null
                }
            }

            Item { width: 1; height: 12 }

            ComponentHost {
                x: list.bodyX + 16
                width: list.bodyWidth - 32
                sourceComponent: home.homeSlots ? home.homeSlots.usage : null
            }
        }
    }
}
