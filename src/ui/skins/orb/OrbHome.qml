pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui

// The orb account home: the backdrop gradient, the upload and download
// speeds, the orb with the status under it, and the node, mode and usage
// views; two columns from 640 × 420, else one fitted page.
HomeBodyBase {
    id: home
    TextScale.cap: 1.2
    // A custom brand colour re-tints the home cards inside.
    BrandHomeScope.active: true
    readonly property HomeSlots homeSlots: home.pageSlots
    readonly property bool dark: Theme.dark
    readonly property color ink: OrbSkin.ink(home.dark)
    readonly property color dimInk: Theme.withAlpha(home.ink, 0.55)
    readonly property bool desktop: home.homeSlots ? home.homeSlots.desktop : false
    readonly property bool wide: SkinGeometry.useWideLayout(home.desktop, home.width, home.height)
    readonly property connectVisual visual: home.homeSlots && home.homeSlots.connect ? home.homeSlots.connect.visual
                                                                                     : defaultVisual
    readonly property homeStatus status: home.homeSlots && home.homeSlots.status ? home.homeSlots.status.status
                                                                                 : defaultStatus
    property connectVisual defaultVisual
    property homeStatus defaultStatus
    readonly property string connectedText: SkinTexts.text("connected", SkinTexts.revision)

    function tapConnect() {
        if (home.homeSlots && home.homeSlots.connect)
            home.homeSlots.connect.tap()
    }
    function bannersAnd(extra) {
        const views = []
        if (home.homeSlots) {
            for (let i = 0; i < home.homeSlots.banners.length; ++i)
                views.push(home.homeSlots.banners[i])
        }
        if (extra)
            views.push(extra)
        return views
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: OrbSkin.backdrop(home.dark) }
            GradientStop { position: 1; color: OrbSkin.backdropEnd(home.dark) }
        }
    }

    component Speed: Column {
        property string label
        property string value
        property int align: Text.AlignLeft
        spacing: 2
        Text {
            width: parent.width
            text: parent.label
            textFormat: Text.PlainText
            color: home.dimInk
            font.pixelSize: Math.round(12 * TextScale.factor)
            horizontalAlignment: parent.align
            elide: Text.ElideRight
        }
        Text {
            objectName: "orb-speed-value"
            width: parent.width
            text: parent.value
            textFormat: Text.PlainText
            color: home.ink
            font.pixelSize: Math.round(14 * TextScale.factor)
            font.weight: Font.DemiBold
            horizontalAlignment: parent.align
            elide: Text.ElideRight
        }
    }

    Component {
        id: speedRow
        Item {
            implicitHeight: speeds.implicitHeight + 10
            Speed {
                id: speeds
                objectName: "orb-upload"
                x: 24
                y: 10
                width: (parent.width - 48) / 2
                label: SkinTexts.text("upload", SkinTexts.revision)
                value: home.status.upSpeed
            }
            Speed {
                objectName: "orb-download"
                x: parent.width / 2
                y: 10
                width: (parent.width - 48) / 2
                label: SkinTexts.text("download", SkinTexts.revision)
                value: home.status.downSpeed
                align: Text.AlignRight
            }
        }
    }

    Component {
        id: sideColumn
        Column {
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(node.implicitHeight, mode.implicitHeight)
                ComponentHost {
                    id: node
                    width: (parent.width - 10) / 2
                    height: parent.height
                    sourceComponent: home.homeSlots ? home.homeSlots.nodeSelector : null
                }
                ComponentHost {
                    id: mode
                    x: node.width + 10
                    width: (parent.width - 10) / 2
                    height: parent.height
                    sourceComponent: home.homeSlots ? home.homeSlots.outboundMode : null
                }
            }
            ComponentHost {
                width: parent.width
                sourceComponent: home.homeSlots ? home.homeSlots.usage : null
            }
        }
    }

    Component {
        id: centre
        Column {
            id: centreColumn
            property real diameter: 200
            spacing: 18
            width: Math.max(diameter, statusBlock.implicitWidth)
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                SkinConnectHint {
                    anchors.horizontalCenter: parent.horizontalCenter
                    homeSlots: home.homeSlots
                    bubbleColor: OrbSkin.brandPrimary(Theme.revision)
                    textColor: OrbSkin.onBrand(Theme.revision)
                }
                OrbButton {
                    objectName: "orb-button"
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: centreColumn.diameter
                    dark: home.dark
                    seen: !home.homeSlots || home.homeSlots.seen
                    visual: home.visual
                    onTapped: home.tapConnect()
                }
            }
            Column {
                id: statusBlock
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(Math.max(parent.diameter * 1.4, 240), home.width - 32)
                spacing: 4
                Text {
                    objectName: "orb-status-line"
                    width: parent.width
                    height: 18 * 1.3
                    readonly property string word: home.status.direct ? SkinTexts.text("directNotProxied", SkinTexts.revision)
                                                                      : home.status.connected ? home.connectedText
                                                                                              : SkinTexts.text("disconnected", SkinTexts.revision)
                    readonly property color wordColor: OrbSkin.stateColor(home.status.direct, home.status.connected, home.dark)
                    textFormat: Text.StyledText
                    text: "<font color=\"" + home.ink + "\">" + SkinTexts.text("status", SkinTexts.revision).replace(/&/g, "&amp;").replace(/</g, "&lt;")
                          + ":&nbsp;&nbsp;</font><font color=\"" + wordColor + "\">" + word.replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</font>"
                    font.pixelSize: Math.round(18 * TextScale.factor)
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Text {
                    objectName: "orb-status-detail"
                    width: parent.width
                    text: !home.status.connected ? " "
                        : home.status.direct || home.status.label === home.connectedText
                          ? home.status.runTime
                          : String.fromCharCode(0x2068) + home.status.label + String.fromCharCode(0x2069) + "  ·  " + home.status.runTime
                    textFormat: Text.PlainText
                    color: home.dimInk
                    font.pixelSize: Math.round(13 * TextScale.factor)
                    font.letterSpacing: 0.5
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignHCenter
                }
                ExitCountryLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width)
                    model: home.homeSlots ? home.homeSlots.exitCountry : null
                    color: home.dimInk
                    fontSize: 12
                }
            }
        }
    }

    Component {
        id: wideLayout
        SkinWideLayout {
            objectName: "orb-wide"
            topViews: home.bannersAnd(null)
            leftViews: [speedRow]
            centerControl: centre
            rightViews: [sideColumn]
            sidePadding: 16
        }
    }
    Component {
        id: paddedSide
        Item {
            implicitHeight: side.implicitHeight + 10
            ComponentHost {
                id: side
                x: 16
                width: parent.width - 32
                sourceComponent: sideColumn
            }
        }
    }
    Component {
        id: fitLayout
        Item {
            HomeFitLayout {
                objectName: "orb-fit"
                width: home.desktop ? Math.min(480, parent.width) : parent.width
                height: parent.height
                x: (parent.width - width) / 2
                topViews: home.bannersAnd(speedRow)
                bottomView: paddedSide
                centerControl: centre
                desktop: home.desktop
            }
        }
    }

    ComponentHost {
        objectName: "orb-layout"
        anchors.fill: parent
        sourceComponent: home.wide ? wideLayout : fitLayout
    }
}
