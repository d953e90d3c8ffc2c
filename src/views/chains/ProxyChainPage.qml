pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The chain page: a bar with back and title, then the locked-store banner,
// the chain issue, the hint, the chains as chips and the current chain's
// route from the device through entry and exit to the internet.
Rectangle {
    id: page
    required property ProxyChainPageModel model
    color: Theme.bgTop

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            id: back
            objectName: "chain-back"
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
        Text {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 120)
            text: Localization.texts.t("proxyChain")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    component Station: Item {
        id: station
        property string badge: ""
        property string title: ""
        property string subtitle: ""
        width: parent ? parent.width : 0
        height: 48
        Rectangle {
            id: badgeBox
            width: 36
            height: 36
            radius: 18
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.withAlpha(Theme.primary, 0.12)
            EmojiText {
                anchors.centerIn: parent
                plainText: station.badge
                font.pixelSize: 17
            }
        }
        Column {
            anchors.left: badgeBox.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: station.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                text: station.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: 12
            }
        }
    }

    component Connector: Item {
        width: parent ? parent.width : 0
        height: 18
        Rectangle {
            x: 17
            width: 2
            height: parent.height
            radius: 1
            color: page.model.active ? Theme.primary : Theme.withAlpha(Theme.textDim, 0.45)
        }
    }

    component Slot: Item {
        id: slot
        property bool isEntry: true
        property string badge: ""
        readonly property string node: slot.isEntry ? page.model.entry : page.model.exit
        readonly property string slotName: Localization.texts.t(slot.isEntry ? "entry" : "exit")
        width: parent ? parent.width : 0
        height: 52
        Rectangle {
            id: slotBadge
            width: 36
            height: 36
            radius: 18
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.withAlpha(Theme.primary, 0.12)
            Text {
                anchors.centerIn: parent
                text: slot.badge
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 18
            }
        }
        Rectangle {
            id: frame
            objectName: slot.isEntry ? "chain-slot-entry" : "chain-slot-exit"
            anchors.left: slotBadge.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            height: parent.height
            radius: 10
            color: slot.node !== "" ? Theme.withAlpha(Theme.primary, 0.10) : "transparent"
            border.width: 1
            border.color: slot.node !== "" ? Theme.primary : Theme.withAlpha(Theme.textDim, 0.4)
            Accessible.role: Accessible.Button
            Accessible.name: slot.node !== "" ? slot.slotName + ": " + slot.node
                                              : Localization.texts.t("tapToSelectSlotNode", [slot.slotName])
            Accessible.focusable: true
            Accessible.onPressAction: page.model.openPicker(slot.isEntry)
            TapHandler { onTapped: page.model.openPicker(slot.isEntry) }
            AppIcon {
                id: addIcon
                visible: slot.node === ""
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "add"
                size: 20
                color: Theme.textSecondary
            }
            Text {
                anchors.left: slot.node === "" ? addIcon.right : parent.left
                anchors.leftMargin: slot.node === "" ? 8 : 14
                anchors.right: clear.visible ? clear.left : parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: slot.node !== "" ? slot.node : Localization.texts.t("tapToSelectSlotNode", [slot.slotName])
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: slot.node !== "" ? Theme.textPrimary : Theme.textDim
                font.pixelSize: 14
                font.weight: slot.node !== "" ? Font.Medium : Font.Normal
            }
            Item {
                id: clear
                objectName: slot.isEntry ? "chain-clear-entry" : "chain-clear-exit"
                visible: slot.node !== ""
                anchors.right: parent.right
                width: 40
                height: parent.height
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("remove")
                Accessible.focusable: slot.node !== ""
                Accessible.onPressAction: clear.run()
                function run() {
                    if (slot.isEntry)
                        page.model.clearEntry()
                    else
                        page.model.clearExit()
                }
                AppIcon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 18
                    color: Theme.textSecondary
                }
                // The button takes the press for itself: the slot beneath
                // must not open its picker on the same tap.
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: clear.run()
                }
            }
        }
    }

    component ChainChip: Item {
        id: chip
        required property int index
        required property var modelData
        objectName: "chain-tab-" + chip.index
        width: Math.min(chipRow.implicitWidth + 24, 220)
        height: 34
        Accessible.role: Accessible.PageTab
        Accessible.name: chip.modelData.name
        Accessible.checkable: true
        Accessible.checked: chip.modelData.current
        Accessible.focusable: true
        Accessible.onPressAction: page.model.selectChain(chip.index)
        Rectangle {
            anchors.fill: parent
            radius: 17
            color: chip.modelData.current ? Theme.withAlpha(Theme.primary, 0.16) : "transparent"
            border.width: 1
            border.color: chip.modelData.current ? Theme.primary : Theme.border
        }
        Row {
            id: chipRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Rectangle {
                visible: chip.modelData.active
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: Theme.primary
            }
            Text {
                width: Math.min(implicitWidth, 220 - 24 - (chip.modelData.active ? 13 : 0))
                text: chip.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: chip.modelData.current ? Theme.primary : Theme.textPrimary
                font.pixelSize: 13
                font.weight: chip.modelData.current ? Font.DemiBold : Font.Normal
            }
        }
        TapHandler { onTapped: page.model.selectChain(chip.index) }
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: 16
            y: 8
            width: scroller.width - 32
            spacing: 12

            // The store that cannot be read: changes stay in memory until
            // the old file is discarded.
            Rectangle {
                objectName: "chain-locked-banner"
                visible: page.model.locked
                width: column.width
                height: lockedText.implicitHeight + discard.height + 28
                radius: 10
                color: Theme.withAlpha(Theme.warning, Theme.dark ? 0.16 : 0.10)
                border.width: 1
                border.color: Theme.withAlpha(Theme.warning, 0.4)
                AppIcon {
                    id: lockIcon
                    x: 12
                    y: 12
                    name: "lock_outline"
                    size: 20
                    color: Theme.warning
                }
                Text {
                    id: lockedText
                    anchors.left: lockIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    y: 12
                    text: Localization.texts.t("chainDataLocked")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.pixelSize: 13
                }
                Button {
                    id: discard
                    objectName: "chain-discard"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.top: lockedText.bottom
                    anchors.topMargin: 4
                    height: 36
                    filled: false
                    inkColor: Theme.danger
                    text: Localization.texts.t("discardOldNodes")
                    onClicked: page.model.discardLockedData()
                }
            }

            ProxyChainIssueBanner {
                width: column.width
                model: page.model.banner
            }

            Rectangle {
                width: column.width
                height: hint.implicitHeight + 24
                radius: 10
                color: Theme.withAlpha(Theme.primary, 0.07)
                Text {
                    id: hint
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: Localization.texts.t("pcHint")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.pixelSize: 13
                    lineHeight: 1.3
                }
            }

            Flow {
                width: column.width
                spacing: 8
                Repeater {
                    model: page.model.tabs
                    delegate: ChainChip {}
                }
                Item {
                    id: addChip
                    objectName: "chain-tab-add"
                    visible: page.model.canAddChain
                    width: addRow.implicitWidth + 24
                    height: 34
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("newChain")
                    Accessible.focusable: page.model.canAddChain
                    Accessible.onPressAction: page.model.addChain()
                    Rectangle {
                        anchors.fill: parent
                        radius: 17
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.withAlpha(Theme.primary, 0.5)
                    }
                    Row {
                        id: addRow
                        anchors.centerIn: parent
                        spacing: 4
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "add"
                            size: 16
                            color: Theme.primary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Localization.texts.t("newChain")
                            textFormat: Text.PlainText
                            color: Theme.primary
                            font.pixelSize: 13
                        }
                    }
                    TapHandler { onTapped: page.model.addChain() }
                }
            }

            Rectangle {
                width: column.width
                height: canvas.implicitHeight + 32
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Column {
                    id: canvas
                    x: 16
                    y: 16
                    width: parent.width - 32
                    Item {
                        width: canvas.width
                        height: 40
                        Item {
                            id: titleArea
                            objectName: "chain-title"
                            width: Math.min(titleText.implicitWidth + 28, parent.width - (remove.visible ? 44 : 0))
                            height: parent.height
                            Accessible.role: Accessible.Button
                            Accessible.name: page.model.title
                            Accessible.description: Localization.texts.t("rename")
                            Accessible.focusable: true
                            Accessible.onPressAction: chainRename.ask(page.model.label)
                            Text {
                                id: titleText
                                width: parent.width - 28
                                anchors.verticalCenter: parent.verticalCenter
                                text: page.model.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.textPrimary
                                font.pixelSize: 16
                                font.weight: Font.Bold
                            }
                            AppIcon {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: "edit"
                                size: 18
                                color: Theme.textSecondary
                            }
                            TapHandler { onTapped: chainRename.ask(page.model.label) }
                        }
                        Item {
                            id: remove
                            objectName: "chain-delete"
                            visible: page.model.canDelete
                            anchors.right: parent.right
                            width: 40
                            height: parent.height
                            Accessible.role: Accessible.Button
                            Accessible.name: Localization.texts.t("deleteChain")
                            Accessible.focusable: page.model.canDelete
                            Accessible.onPressAction: page.model.deleteChain()
                            AppIcon {
                                anchors.centerIn: parent
                                name: "delete_outline"
                                size: 20
                                color: Theme.danger
                            }
                            TapHandler { onTapped: page.model.deleteChain() }
                        }
                    }
                    Item { width: 1; height: 8 }
                    Station {
                        badge: "📱"
                        title: Localization.texts.t("yourDevice")
                        subtitle: Localization.texts.t("localTraffic")
                    }
                    Connector { objectName: "chain-connector-0" }
                    Slot { isEntry: true; badge: "➊" }
                    Connector {}
                    Slot { isEntry: false; badge: "➋" }
                    Connector {}
                    Station {
                        badge: "🌐"
                        title: Localization.texts.t("internet")
                        subtitle: Localization.texts.t("targetSite")
                    }
                }
            }
        }
    }

    ChainRenameDialog {
        id: chainRename
        label: Localization.texts.t("chainNameLabel")
        hint: Localization.texts.t("chainNameHint")
        maximumLength: 30
        onConfirmed: text => page.model.rename(text)
    }

    NodePickerSheet {
        picker: page.model.picker
        page: page.model
    }
}
