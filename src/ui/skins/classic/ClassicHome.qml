import QtQuick
import Kestivo.Ui

// The layouts below reach this file's ids from components that a Loader
// creates; a bound component cannot be loaded that way in this Qt, so the
// linter cannot follow these ids.
// qmllint disable unqualified

// The classic account home: the home gradient under three soft glows, then
// either the wide two-column layout (the connect block on the left, usage,
// node and mode on the right) or the narrow fit layout with usage beside the
// node and mode column below the connect block.
HomeBodyBase {
    id: home
    TextScale.cap: 1.2
    readonly property HomeSlots homeSlots: home.pageSlots
    readonly property bool desktop: home.homeSlots ? home.homeSlots.desktop : false
    // The linter of this Qt reads a returned colour list as one colour.
    readonly property var gradientColors: ClassicLook.homeGradient(Theme.dark)
    readonly property bool wide: SkinGeometry.useWideLayout(home.desktop, home.width, home.height)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: home.gradientColors[0] }
            GradientStop { position: 0.5; color: home.gradientColors[1] }
            GradientStop { position: 1; color: home.gradientColors[2] }
        }
    }

    Item {
        anchors.fill: parent
        clip: true
        ZuviGlow {
            objectName: "classic-glow-top"
            x: -150
            y: -180
            size: 560
            color: Theme.primary
            glowOpacity: ClassicLook.homeGlow(0, Theme.dark)
        }
        ZuviGlow {
            objectName: "classic-glow-centre"
            size: 480
            // Alignment (0, -0.18) within the whole body.
            x: (home.width - size) / 2
            y: (home.height - size) / 2 * (1 - 0.18)
            color: Theme.primary
            glowOpacity: ClassicLook.homeGlow(1, Theme.dark)
        }
        ZuviGlow {
            objectName: "classic-glow-bottom"
            size: 600
            x: home.width + 170 - size
            y: home.height + 140 - size
            color: Theme.primary2
            glowOpacity: ClassicLook.homeGlow(2, Theme.dark)
        }
    }

    Component {
        id: centre
        Column {
            property real diameter: 180
            spacing: 8
            ComponentHost {
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: home.homeSlots ? home.homeSlots.classicConnect : null
                onLoaded: item.diameter = Qt.binding(() => parent.diameter)
            }
            ExitCountryLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, home.width - 32)
                model: home.homeSlots ? home.homeSlots.exitCountry : null
                color: Theme.textSecondary
                fontSize: 12
            }
        }
    }

    Component {
        id: gap
        Item { height: 8 }
    }
    Component {
        id: usageView
        ComponentHost { sourceComponent: home.homeSlots ? home.homeSlots.usage : null }
    }
    Component {
        id: nodeView
        ComponentHost { sourceComponent: home.homeSlots ? home.homeSlots.nodeSelector : null }
    }
    Component {
        id: modeView
        ComponentHost { sourceComponent: home.homeSlots ? home.homeSlots.outboundMode : null }
    }

    Component {
        id: wideLayout
        SkinWideLayout {
            objectName: "classic-wide"
            topViews: home.homeSlots ? home.homeSlots.banners : []
            centerControl: centre
            sidePadding: 16
            rightViews: [usageView, gap, nodeView, gap, modeView]
        }
    }

    Component {
        id: fitLayout
        Item {
            HomeFitLayout {
                objectName: "classic-fit"
                width: home.desktop ? Math.min(480, parent.width) : parent.width
                height: parent.height
                x: (parent.width - width) / 2
                topViews: home.homeSlots ? home.homeSlots.banners : []
                centerControl: centre
                desktop: home.desktop
                bottomView: Component {
                    Item {
                        implicitHeight: row.height + 8
                        Item {
                            id: row
                            x: 10
                            width: parent.width - 20
                            // Both sides take the height of the taller: usage 54
                            // to the node and mode column's 46, 8 apart.
                            height: Math.max(usage.implicitHeight,
                                             2 * Math.max(node.implicitHeight, mode.implicitHeight) + 8)
                            readonly property real usageWidth: (row.width - 8) * 0.54
                            ComponentHost {
                                id: usage
                                objectName: "classic-usage"
                                width: row.usageWidth
                                height: row.height
                                sourceComponent: home.homeSlots ? home.homeSlots.usage : null
                            }
                            Item {
                                objectName: "classic-node-mode"
                                x: row.usageWidth + 8
                                width: row.width - x
                                height: row.height
                                ComponentHost {
                                    id: node
                                    width: parent.width
                                    height: (parent.height - 8) / 2
                                    sourceComponent: home.homeSlots ? home.homeSlots.nodeSelector : null
                                }
                                ComponentHost {
                                    id: mode
                                    y: node.height + 8
                                    width: parent.width
                                    height: (parent.height - 8) / 2
                                    sourceComponent: home.homeSlots ? home.homeSlots.outboundMode : null
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "classic-layout"
        anchors.fill: parent
        sourceComponent: home.wide ? wideLayout : fitLayout
    }
}
