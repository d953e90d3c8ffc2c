pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The knowledge base: a bar with back, title and a refresh that turns while
// the list loads, then one collapsible section per category with a card per
// article. Before a list: the spinner or the load failure; an empty list
// shows the empty state.
Rectangle {
    id: page
    required property DocsPageModel model

    color: Theme.bgTop

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            objectName: "docs-back"
            x: 4
            width: 44
            height: bar.height
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("back")
            Accessible.focusable: true
            // The list is a branch of the shell opened from the account page.
            Accessible.onPressAction: Router.go("/mine")
            AppIcon {
                anchors.centerIn: parent
                name: "arrow_back"
                size: 22
                color: Theme.textPrimary
            }
            TapHandler { onTapped: Router.go("/mine") }
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 112
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: Localization.texts.t("mineDocsCenter")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item {
            id: refreshButton
            objectName: "docs-refresh"
            anchors.right: parent.right
            anchors.rightMargin: 4
            width: 44
            height: bar.height
            enabled: !page.model.loading
            opacity: enabled ? 1 : 0.5
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("refresh")
            Accessible.focusable: true
            Accessible.onPressAction: page.model.refresh()
            AppIcon {
                anchors.centerIn: parent
                name: "refresh"
                size: 22
                color: Theme.textPrimary
                // One turn in 700 ms while loading; a started turn is finished.
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    running: page.model.loading
                    alwaysRunToEnd: true
                }
            }
            TapHandler { onTapped: page.model.refresh() }
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            objectName: "docs-loading"
            anchors.centerIn: parent
            visible: page.model.face === "loading"
            size: 28
            color: Theme.primary
        }

        // One view while the first load has failed.
        Repeater {
            model: page.model.face === "failed" && page.model.loadFailed !== null ? 1 : 0
            delegate: LoadFailedView {
                objectName: "docs-load-failed"
                width: body.width
                height: body.height
                model: page.model.loadFailed
            }
        }

        Column {
            objectName: "docs-empty"
            visible: page.model.face === "empty"
            anchors.centerIn: parent
            spacing: 12
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "article"
                size: 64
                color: Theme.textDim
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Localization.texts.t("mineDocsEmpty")
                font.pixelSize: 15
                color: Theme.textSecondary
            }
        }

        Flickable {
            id: list
            objectName: "docs-list"
            visible: page.model.face === "list"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight + 24
            boundsBehavior: Flickable.DragOverBounds

            Column {
                id: sections
                x: 16
                y: 8
                width: list.width - 32
                spacing: 8

                Repeater {
                    model: page.model.sections
                    delegate: Column {
                        id: section
                        required property var modelData
                        property bool expanded: true
                        width: sections.width
                        spacing: 8

                        Item {
                            objectName: "docs-section"
                            width: parent.width
                            height: 40
                            Accessible.role: Accessible.Button
                            Accessible.name: section.modelData.name
                            Accessible.focusable: true
                            Accessible.onPressAction: section.expanded = !section.expanded
                            AppIcon {
                                id: folder
                                x: 4
                                anchors.verticalCenter: parent.verticalCenter
                                name: "folder"
                                size: 20
                                color: Theme.primary
                            }
                            Text {
                                anchors.left: folder.right
                                anchors.leftMargin: 10
                                anchors.right: expander.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: section.modelData.name
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            AppIcon {
                                id: expander
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: "expand_more"
                                size: 22
                                rotation: section.expanded ? 0 : -90
                                color: Theme.textSecondary
                            }
                            TapHandler { onTapped: section.expanded = !section.expanded }
                        }

                        Repeater {
                            model: section.expanded ? section.modelData.articles : []
                            delegate: Rectangle {
                                id: card
                                required property var modelData
                                objectName: "docs-article"
                                width: section.width
                                height: 64
                                radius: Theme.zuviR(12, Theme.revision)
                                color: Theme.dark ? "transparent" : "#ffffff"
                                border.width: Theme.dark ? 0 : 1
                                border.color: Theme.withAlpha(Theme.textPrimary, 0.08)
                                Accessible.role: Accessible.Button
                                Accessible.name: card.modelData.title !== "" ? card.modelData.title : card.modelData.date
                                Accessible.focusable: true
                                Accessible.onPressAction: page.model.open(card.modelData.section, card.modelData.row)

                                // The soft shadow of the light theme.
                                Rectangle {
                                    z: -1
                                    visible: !Theme.dark
                                    anchors.fill: parent
                                    anchors.topMargin: 2
                                    anchors.bottomMargin: -2
                                    radius: parent.radius
                                    color: Theme.withAlpha("#000000", 0.05)
                                }
                                AppIcon {
                                    id: articleIcon
                                    x: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "article"
                                    size: 22
                                    color: Theme.primary
                                }
                                Column {
                                    anchors.left: articleIcon.right
                                    anchors.leftMargin: 12
                                    anchors.right: chevron.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        textFormat: Text.PlainText
                                        text: card.modelData.title
                                        font.pixelSize: 15
                                        color: Theme.textPrimary
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        text: card.modelData.date
                                        font.pixelSize: 12
                                        color: Theme.textSecondary
                                    }
                                }
                                AppIcon {
                                    id: chevron
                                    anchors.right: parent.right
                                    anchors.rightMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron_right"
                                    size: 22
                                    color: Theme.textDim
                                }
                                TapHandler { onTapped: page.model.open(card.modelData.section, card.modelData.row) }
                            }
                        }
                    }
                }
            }
        }
    }
}
