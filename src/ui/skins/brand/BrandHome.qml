pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui

// The brand account home: the connect disc and the connection state on the
// brand field, the speeds, node, mode and usage on the sheet (beside the
// field from 640 × 420, else rising from below with a grab handle).
HomeBodyBase {
    id: home
    TextScale.cap: 1.2
    // A custom brand colour re-tints the home cards inside.
    BrandHomeScope.active: true
    readonly property HomeSlots homeSlots: home.pageSlots
    readonly property bool dark: Theme.dark
    readonly property color onField: BrandLook.onField(home.dark, Theme.revision)
    readonly property color ink: BrandLook.ink(home.dark)
    readonly property color sheet: BrandLook.sheet(home.dark)
    readonly property color accent: BrandLook.onWhite(Theme.revision)
    readonly property bool desktop: home.homeSlots ? home.homeSlots.desktop : false
    readonly property bool wide: SkinGeometry.useWideLayout(home.desktop, home.width, home.height)
    readonly property connectVisual visual: home.homeSlots && home.homeSlots.connect ? home.homeSlots.connect.visual
                                                                                     : defaultVisual
    readonly property homeStatus status: home.homeSlots && home.homeSlots.status ? home.homeSlots.status.status
                                                                                 : defaultStatus
    property connectVisual defaultVisual
    property homeStatus defaultStatus

    function tapConnect() {
        if (home.homeSlots && home.homeSlots.connect)
            home.homeSlots.connect.tap()
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: BrandLook.fieldStart(home.dark, Theme.revision) }
            GradientStop { position: 1; color: BrandLook.fieldEnd(home.dark, Theme.revision) }
        }
    }

    component Stat: Row {
        id: stat
        property string icon
        property color tint
        property string label
        property string value
        spacing: 10
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 17
            color: parent.tint
            AppIcon {
                anchors.centerIn: parent
                name: stat.icon
                size: 18
                color: BrandLook.onColor(parent.color)
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "brand-stat-value"
                text: stat.value
                textFormat: Text.PlainText
                color: home.ink
                font.pixelSize: Math.round(15 * TextScale.factor)
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                text: stat.label
                color: Theme.withAlpha(home.ink, 0.5)
                font.pixelSize: Math.round(11 * TextScale.factor)
            }
        }
    }

    // The top views sit on the brand field: what they draw directly on it
    // takes the ink readable there.
    Component {
        id: onFieldViews
        Column {
            Repeater {
                model: home.homeSlots ? home.homeSlots.banners : []
                delegate: ComponentHost {
                    required property Component modelData
                    objectName: "brand-top-view"
                    width: parent ? parent.width : 0
                    HomeOnBackgroundScope.color: Theme.withAlpha(home.onField, 0.9)
                    sourceComponent: modelData
                }
            }
        }
    }

    Component {
        id: sheetContent
        Column {
            spacing: 0
            Row {
                id: stats
                width: parent.width
                // The free space spread around the two figures.
                readonly property real gap: Math.max(0, (width - down.implicitWidth - up.implicitWidth) / 3)
                leftPadding: stats.gap
                spacing: stats.gap
                Stat {
                    id: down
                    objectName: "brand-download"
                    icon: "arrow_downward_rounded"
                    tint: BrandLook.downloadColor(home.dark, Theme.revision)
                    label: SkinTexts.text("download", SkinTexts.revision)
                    value: home.status.downSpeed
                }
                Stat {
                    id: up
                    objectName: "brand-upload"
                    icon: "arrow_upward_rounded"
                    tint: BrandLook.uploadColor(Theme.revision)
                    label: SkinTexts.text("upload", SkinTexts.revision)
                    value: home.status.upSpeed
                }
            }
            Item { width: 1; height: 12 }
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
            Item { width: 1; height: 10 }
            ComponentHost {
                width: parent.width
                sourceComponent: home.homeSlots ? home.homeSlots.usage : null
            }
        }
    }

    Component {
        id: centre
        Column {
            property real diameter: 200
            spacing: 0
            width: Math.max(diameter, 240)
            SkinConnectHint {
                anchors.horizontalCenter: parent.horizontalCenter
                homeSlots: home.homeSlots
                bubbleColor: "white"
                textColor: home.accent
            }
            BrandButton {
                objectName: "brand-button"
                anchors.horizontalCenter: parent.horizontalCenter
                size: parent.diameter
                visual: home.visual
                onTapped: home.tapConnect()
            }
            Item { width: 1; height: 16 }
            Rectangle {
                objectName: "brand-pill"
                anchors.horizontalCenter: parent.horizontalCenter
                width: pillText.implicitWidth + 28
                height: pillText.implicitHeight + 10
                radius: 20
                color: home.status.connected ? Theme.withAlpha("white", 0.95) : Theme.withAlpha(home.onField, 0.22)
                Text {
                    id: pillText
                    objectName: "brand-pill-text"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: home.status.direct ? SkinTexts.text("directNotProxied", SkinTexts.revision)
                                             : home.status.connected ? SkinTexts.text("connected", SkinTexts.revision)
                                                                     : SkinTexts.text("disconnected", SkinTexts.revision)
                    color: home.status.connected ? home.accent : home.onField
                    font.pixelSize: Math.round(13 * TextScale.factor)
                    font.weight: Font.Bold
                }
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "brand-run-time"
                anchors.horizontalCenter: parent.horizontalCenter
                // Not connected: one blank, so the line keeps its height.
                textFormat: Text.PlainText
                text: home.status.connected ? home.status.runTime : " "
                color: home.onField
                font.pixelSize: Math.round(30 * TextScale.factor)
                font.weight: Font.Light
                font.letterSpacing: 2
            }
            Item { width: 1; height: 4 }
            ExitCountryLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, home.width - 32)
                model: home.homeSlots ? home.homeSlots.exitCountry : null
                color: Theme.withAlpha(home.onField, 0.85)
                fontSize: 13
            }
            Item { width: 1; height: 8 }
        }
    }

    Component {
        id: wideLayout
        Item {
            SoftShadow {
                anchors.fill: sideSheet
                anchors.topMargin: -4
                anchors.bottomMargin: 4
                glowRadius: 12
                spread: 0
                cornerRadius: 28 + glowRadius
                color: Theme.withAlpha("black", 0.12)
            }
            // Rounded on the left corners only.
            Item {
                id: sideSheet
                anchors.right: parent.right
                width: SkinGeometry.sidePanelWidth(parent.width)
                height: parent.height
                Rectangle { anchors.fill: parent; radius: 28; color: home.sheet }
                Rectangle { x: 28; width: parent.width - 28; height: parent.height; color: home.sheet }
            }
            SkinWideLayout {
                objectName: "brand-wide"
                anchors.fill: parent
                leftViews: [onFieldViews]
                centerControl: centre
                rightViews: [sheetContent]
                sidePadding: 18
            }
        }
    }
    Component {
        id: bottomSheet
        Item {
            implicitHeight: sheetColumn.implicitHeight + 22
            SoftShadow {
                anchors.fill: parent
                anchors.topMargin: -4
                anchors.bottomMargin: 4
                glowRadius: 12
                spread: 0
                cornerRadius: 28 + glowRadius
                color: Theme.withAlpha("black", 0.12)
            }
            Rectangle { anchors.fill: parent; radius: 28; color: home.sheet }
            Rectangle { y: 28; width: parent.width; height: parent.height - 28; color: home.sheet }
            Column {
                id: sheetColumn
                x: 16
                y: 10
                width: parent.width - 32
                Rectangle {
                    objectName: "brand-grab-handle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 4
                    radius: 2
                    color: Theme.withAlpha(home.ink, 0.15)
                }
                Item { width: 1; height: 12 }
                ComponentHost {
                    width: parent.width
                    sourceComponent: sheetContent
                }
            }
        }
    }
    Component {
        id: fitLayout
        Item {
            HomeFitLayout {
                objectName: "brand-fit"
                width: home.desktop ? Math.min(480, parent.width) : parent.width
                height: parent.height
                x: (parent.width - width) / 2
                topViews: [onFieldViews]
                bottomView: bottomSheet
                centerControl: centre
                desktop: home.desktop
            }
        }
    }

    ComponentHost {
        objectName: "brand-layout"
        anchors.fill: parent
        sourceComponent: home.wide ? wideLayout : fitLayout
    }
}
