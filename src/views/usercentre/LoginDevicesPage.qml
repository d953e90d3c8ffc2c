pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "Signed-in devices": a bar with back and title, then the spinner of the
// first load, the failure view, or the list: the online card, the notes,
// "Sign out all other devices", a tile per session and the folded row of
// sign-ins older than 30 days. Pulling the list down reloads it.
Rectangle {
    id: page
    required property LoginDevicesPageModel model
    readonly property int revision: SkinTexts.revision
    readonly property var freshTiles: page.model ? page.model.tiles(false, page.revision, page.model.serial) : []
    readonly property var staleTiles: page.model && page.model.staleExpanded
                                      ? page.model.tiles(true, page.revision, page.model.serial) : []
    readonly property color red: Theme.zuviTone("#ffe53935", Theme.revision)
    readonly property color green: Theme.zuviTone("#ff43a047", Theme.revision)
    readonly property color cardColor: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"

    color: Theme.shellBackground

    Item {
        id: bar
        width: page.width
        height: 52
        Item {
            id: back
            objectName: "devices-back"
            x: 4
            width: 44
            height: bar.height
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("back")
            Accessible.focusable: true
            Accessible.onPressAction: Router.pop()
            AppIcon {
                anchors.centerIn: parent
                name: "arrow_back"
                size: 22
                color: Theme.textPrimary
            }
            TapHandler { onTapped: Router.pop() }
        }
        Label {
            objectName: "devices-title"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 112)
            elide: Text.ElideRight
            text: Localization.texts.t("mineLoginDevices")
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            objectName: "devices-loading"
            anchors.centerIn: parent
            visible: page.model.loading && !page.model.hasList
            size: 28
            color: Theme.primary
        }

        // The failure view of a first load that failed; its model goes when
        // a later load succeeds.
        Repeater {
            objectName: "devices-load-failed"
            model: page.model.failure ? [page.model.failure] : []
            delegate: LoadFailedView {
                required property var modelData
                width: body.width
                height: body.height
                model: modelData as LoadFailedModel
            }
        }

        Label {
            objectName: "devices-empty"
            visible: page.model.empty
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Localization.texts.t("mineLoginDevicesEmpty")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 15
        }

        Flickable {
            id: list
            objectName: "devices-list"
            anchors.fill: parent
            visible: page.model.hasList || (!page.model.loading && page.model.failure === null)
            contentWidth: width
            contentHeight: Math.max(height + 1, column.implicitHeight + 32)
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            // A pull of 64 px past the top, released, reloads.
            onDragEnded: if (list.contentY < -64) page.model.pullRefresh()

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                y: -36 - list.contentY / 2
                visible: list.contentY < -16 || (page.model.loading && page.model.hasList)
                size: 22
                color: Theme.primary
            }

            Column {
                id: column
                x: 16
                y: 8
                width: list.width - 32
                spacing: 12

                Rectangle {
                    objectName: "devices-online-card"
                    visible: page.model.hasOnline && !page.model.empty
                    width: parent.width
                    height: onlineColumn.implicitHeight + 32
                    radius: 16
                    color: page.cardColor
                    Column {
                        id: onlineColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 6
                        Label {
                            width: parent.width
                            text: Localization.texts.t("mineOnlineDevicesTitle")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.pixelSize: 13
                        }
                        Label {
                            objectName: "devices-online-count"
                            width: parent.width
                            text: page.model.onlineCountText(page.revision, page.model.serial)
                            textFormat: Text.PlainText
                            color: page.model.onlineAtLimit ? page.red : Theme.textPrimary
                            font.pixelSize: 28
                            font.weight: Font.Bold
                        }
                        Label {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: Localization.texts.t("mineOnlineDevicesNote")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.pixelSize: 12
                        }
                    }
                }

                DevicesNote {
                    objectName: "devices-unknown-note"
                    visible: page.model.unknownCurrentNote
                    icon: "warning_amber"
                    tint: Theme.zuviTone("#ffef6c00", Theme.revision)
                    text: Localization.texts.t("mineSessionUnknownCurrentWarning")
                }
                DevicesNote {
                    objectName: "devices-delay-note"
                    visible: page.model.kickDelayNote
                    icon: "info_outline"
                    tint: Theme.textSecondary
                    text: Localization.texts.t("mineSessionKickDelayNote")
                }

                Rectangle {
                    id: kickOthers
                    objectName: "devices-kick-others"
                    visible: page.model.kickOthersVisible
                    enabled: page.model.kickOthersEnabled
                    width: parent.width
                    height: 44
                    radius: 22
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.withAlpha(page.red, kickOthers.enabled ? 0.8 : 0.35)
                    opacity: kickOthers.enabled || page.model.kickingOthers ? 1 : 0.6
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("mineKickOthers")
                    Accessible.focusable: true
                    Accessible.onPressAction: if (kickOthers.enabled) page.model.kickOthers()
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !page.model.kickingOthers
                            name: "logout"
                            size: 18
                            color: page.red
                        }
                        BusyIndicator {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: page.model.kickingOthers
                            size: 16
                            color: page.red
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Localization.texts.t("mineKickOthers")
                            textFormat: Text.PlainText
                            color: page.red
                            font.pixelSize: 15
                            font.weight: Font.Medium
                        }
                    }
                    TapHandler { onTapped: page.model.kickOthers() }
                }

                Rectangle {
                    objectName: "devices-tiles"
                    visible: page.freshTiles.length > 0 || staleRow.visible
                    width: parent.width
                    height: tilesColumn.implicitHeight
                    radius: 16
                    color: page.cardColor
                    clip: true
                    Column {
                        id: tilesColumn
                        width: parent.width
                        Repeater {
                            model: page.freshTiles
                            delegate: LoginDevicesTile {
                                required property var modelData
                                width: tilesColumn.width
                                entry: modelData
                                pageModel: page.model
                                red: page.red
                                green: page.green
                            }
                        }
                        Item {
                            id: staleRow
                            objectName: "devices-stale-row"
                            visible: page.model.staleCount > 0
                            width: parent.width
                            height: 44
                            Accessible.role: Accessible.Button
                            Accessible.name: staleLabel.text
                            Accessible.focusable: true
                            Accessible.onPressAction: page.model.toggleStale()
                            Label {
                                id: staleLabel
                                anchors.left: parent.left
                                anchors.leftMargin: 16
                                anchors.right: staleArrow.left
                                anchors.verticalCenter: parent.verticalCenter
                                elide: Text.ElideRight
                                text: page.model.staleRowText(page.revision, page.model.serial)
                                textFormat: Text.PlainText
                                color: Theme.textSecondary
                                font.pixelSize: 13
                            }
                            AppIcon {
                                id: staleArrow
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                name: page.model.staleExpanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
                                size: 22
                                color: Theme.textSecondary
                            }
                            TapHandler { onTapped: page.model.toggleStale() }
                        }
                        Repeater {
                            model: page.staleTiles
                            delegate: LoginDevicesTile {
                                required property var modelData
                                width: tilesColumn.width
                                entry: modelData
                                pageModel: page.model
                                red: page.red
                                green: page.green
                            }
                        }
                    }
                }
            }
        }
    }

    // A note: an icon beside a small text.
    component DevicesNote: Row {
        id: note
        property string icon: ""
        property color tint: Theme.textSecondary
        property string text: ""
        width: parent ? parent.width : 0
        spacing: 8
        AppIcon {
            name: note.icon
            size: 18
            color: note.tint
        }
        Label {
            width: note.width - 26
            wrapMode: Text.Wrap
            text: note.text
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 12
        }
    }
}
