pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui

// The aurora account home: the glowing backdrop, the status pill, the ring
// button, and the mode, stats, usage and node views; two columns from
// 640 × 420, else one fitted page.
HomeBodyBase {
    id: home
    TextScale.cap: 1.2
    // The home cards inside take the skin's primary as their accent.
    HomeAccentScope.accent: Theme.primary
    HomeAccentScope.secondary: Theme.primary
    HomeAccentScope.inkOnAccent: Theme.onPrimary
    readonly property HomeSlots homeSlots: home.pageSlots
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

    component Stat: Column {
        id: stat
        property string icon
        property color iconColor
        property string label
        property string value
        property int align: Text.AlignLeft
        spacing: 2
        Row {
            anchors.right: parent.align === Text.AlignRight ? parent.right : undefined
            spacing: 3
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: stat.icon
                size: 12
                color: stat.iconColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: stat.label
                color: Theme.textDim
                font.pixelSize: Math.round(11 * TextScale.factor)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text {
            objectName: "aurora-stat-value"
            width: parent.width
            text: parent.value
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Math.round(14 * TextScale.factor)
            font.weight: Font.Bold
            horizontalAlignment: parent.align
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Component {
        id: pill
        Item {
            id: pillArea
            implicitHeight: capsule.height + 8
            Rectangle {
                id: capsule
                objectName: "aurora-pill"
                y: 8
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property bool showsExit: home.status.connected && !home.status.direct
                width: Math.min(parent.width - 16, pillRow.implicitWidth + 24)
                height: pillRow.implicitHeight + 12
                radius: height / 2
                color: Theme.withAlpha(Theme.surface, 0.85)
                border.width: 1
                border.color: Theme.border
                Row {
                    id: pillRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 7
                    Rectangle {
                        objectName: "aurora-pill-dot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: home.status.direct ? Theme.warning : home.status.connected ? Theme.primary : Theme.textDim
                    }
                    Text {
                        objectName: "aurora-pill-label"
                        anchors.verticalCenter: parent.verticalCenter
                        // Bounded by the area, not the capsule, which grows with it.
                        width: Math.min(implicitWidth, pillArea.width - 16 - 24 - 14 - (exit.visible ? exit.width + 8 : 0))
                        text: home.status.direct || home.status.connected ? home.status.label
                                                                          : SkinTexts.text("disconnected", SkinTexts.revision)
                        textFormat: Text.PlainText
                        color: home.status.direct ? Theme.warning : home.status.connected ? Theme.textPrimary : Theme.textSecondary
                        font.pixelSize: Math.round(13 * TextScale.factor)
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    ExitCountryLabel {
                        id: exit
                        objectName: "aurora-pill-exit"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: capsule.showsExit
                        width: Math.min(implicitWidth, 140)
                        model: home.homeSlots ? home.homeSlots.exitCountry : null
                        color: Theme.textSecondary
                        fontSize: 12
                    }
                }
            }
        }
    }

    Component {
        id: statsCard
        Rectangle {
            objectName: "aurora-stats"
            implicitHeight: statsRow.implicitHeight + 20
            radius: 22
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Item {
                id: statsRow
                x: 16
                y: 10
                width: parent.width - 32
                implicitHeight: Math.max(up.implicitHeight, clock.implicitHeight)
                Stat {
                    id: up
                    width: (statsRow.width - clock.width) / 2 - 8
                    icon: "north_east"
                    iconColor: Theme.warning
                    label: SkinTexts.text("upload", SkinTexts.revision)
                    value: home.status.upSpeed
                }
                Row {
                    id: clock
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "schedule"
                        size: 14
                        color: Theme.textDim
                    }
                    Text {
                        objectName: "aurora-run-time"
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: AuroraLook.runTime(home.status.connected, home.status.runTime)
                        color: Theme.textSecondary
                        font.pixelSize: Math.round(14 * TextScale.factor)
                    }
                }
                Stat {
                    anchors.right: parent.right
                    width: (statsRow.width - clock.width) / 2 - 8
                    icon: "south_west"
                    iconColor: Theme.primary
                    label: SkinTexts.text("download", SkinTexts.revision)
                    value: home.status.downSpeed
                    align: Text.AlignRight
                }
            }
        }
    }

    Component {
        id: sideColumn
        Column {
            spacing: 10
            ComponentHost {
                width: parent.width
                sourceComponent: home.homeSlots ? home.homeSlots.outboundMode : null
            }
            ComponentHost {
                width: parent.width
                sourceComponent: statsCard
            }
            ComponentHost {
                width: parent.width
                sourceComponent: home.homeSlots ? home.homeSlots.usage : null
            }
            ComponentHost {
                width: parent.width
                sourceComponent: home.homeSlots ? home.homeSlots.nodeSelector : null
            }
        }
    }

    Component {
        id: centre
        Column {
            id: centreColumn
            property real diameter: 200
            width: diameter + 84
            SkinConnectHint {
                anchors.horizontalCenter: parent.horizontalCenter
                homeSlots: home.homeSlots
            }
            Item {
                width: centreColumn.diameter + 84
                height: centreColumn.diameter + 84
                AuroraRingButton {
                    objectName: "aurora-ring"
                    anchors.centerIn: parent
                    size: centreColumn.diameter + 84
                    seen: !home.homeSlots || home.homeSlots.seen
                    visual: home.visual
                    onTapped: home.tapConnect()
                }
            }
        }
    }

    Component {
        id: wideLayout
        SkinWideLayout {
            objectName: "aurora-wide"
            topViews: home.bannersAnd(null)
            leftViews: [pill]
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
                objectName: "aurora-fit"
                width: home.desktop ? Math.min(480, parent.width) : parent.width
                height: parent.height
                x: (parent.width - width) / 2
                topViews: home.bannersAnd(pill)
                bottomView: paddedSide
                centerControl: centre
                desktop: home.desktop
            }
        }
    }

    AuroraBackdrop {
        anchors.fill: parent
        ComponentHost {
            objectName: "aurora-layout"
            anchors.fill: parent
            sourceComponent: home.wide ? wideLayout : fitLayout
        }
    }
}
