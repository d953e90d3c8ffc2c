pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The invitation page: balances, Transfer and Withdraw, the statistics and
// two tabs, the invite codes and the commission records. A spinner until
// the first data, the load-failure view when the first load failed; later
// failures keep what is shown. Pull down or the refresh icon reloads.
Rectangle {
    id: page
    required property InvitePageModel model
    readonly property string phase: page.model ? page.model.phase : "loading"
    readonly property color cardColor: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
    readonly property color orange: Theme.zuviTone("#fff57c00", Theme.revision)

    color: Theme.shellBackground

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            id: back
            objectName: "invite-back"
            x: 4
            width: 44
            height: bar.height
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("back")
            Accessible.focusable: true
            Accessible.onPressAction: Router.pop()
            AppIcon {
                anchors.centerIn: parent
                name: Theme.zuviIcon("arrow_back")
                size: 22
                color: Theme.textPrimary
            }
            TapHandler { onTapped: Router.pop() }
        }
        Text {
            objectName: "invite-title"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 120)
            text: Localization.texts.t("invite")
            elide: Text.ElideRight
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item {
            objectName: "invite-refresh"
            anchors.right: parent.right
            anchors.rightMargin: 4
            width: 44
            height: bar.height
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("refresh")
            Accessible.focusable: true
            Accessible.onPressAction: page.model.refresh()
            AppIcon {
                anchors.centerIn: parent
                name: Theme.zuviIcon("refresh")
                size: 22
                color: Theme.textPrimary
                // One turn per 700 ms while a refresh runs; the turn under
                // way ends before the icon rests.
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    running: page.model ? page.model.refreshing : false
                    alwaysRunToEnd: true
                }
            }
            TapHandler { onTapped: page.model.refresh() }
        }
    }

    BusyIndicator {
        objectName: "invite-loading"
        anchors.centerIn: parent
        visible: page.phase === "loading"
        running: visible
        size: 32
        stroke: 3
        color: Theme.primary
    }

    ComponentHost {
        objectName: "invite-failed"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: page.phase === "failed" && page.model.failure !== null
        sourceComponent: LoadFailedView {
            model: page.model.failure as LoadFailedModel
        }
    }

    Flickable {
        id: content
        objectName: "invite-content"
        visible: page.phase === "content"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        // Always scrollable, so a pull works even when the content is short.
        contentHeight: Math.max(height + 1, body.implicitHeight + 24)
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        CommonScrollBar.vertical: CommonScrollBar { autoHide: true }
        onDragEnded: if (content.contentY < -64) page.model.refresh()

        Column {
            id: body
            x: 16
            y: 8
            width: content.width - 32
            spacing: 14

            Row {
                spacing: 8
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: Theme.zuviIcon("account_balance_wallet")
                    size: 20
                    color: Theme.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("accountInfo")
                    color: Theme.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
            }

            // The two balances.
            Row {
                id: balances
                width: body.width
                spacing: 12
                Repeater {
                    model: [
                        { id: "wallet", caption: "accountBalance", icon: "account_balance", from: "#ff1e88e5", to: "#ff3949ab" },
                        { id: "commission", caption: "commissionBalance", icon: "monetization_on", from: "#ff43a047", to: "#ff00897b" }
                    ]
                    delegate: Rectangle {
                        id: balanceCard
                        required property var modelData
                        objectName: "invite-balance-" + balanceCard.modelData.id
                        width: (balances.width - balances.spacing) / 2
                        height: 84
                        radius: Theme.zuviR(16, Theme.revision)
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Theme.zuviTone(balanceCard.modelData.from, Theme.revision) }
                            GradientStop { position: 1; color: Theme.zuviTone(balanceCard.modelData.to, Theme.revision) }
                        }
                        Column {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 28
                            spacing: 6
                            Row {
                                spacing: 6
                                width: parent.width
                                AppIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: Theme.zuviIcon(balanceCard.modelData.icon)
                                    size: 15
                                    color: "#E6FFFFFF"
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 21
                                    text: Localization.texts.t(balanceCard.modelData.caption)
                                    elide: Text.ElideRight
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 10
                                    color: "#E6FFFFFF"
                                    font.pixelSize: 12
                                }
                            }
                            Text {
                                objectName: "invite-balance-value-" + balanceCard.modelData.id
                                width: parent.width
                                textFormat: Text.PlainText
                                text: balanceCard.modelData.id === "wallet" ? page.model.walletBalance
                                                                            : page.model.commissionBalance
                                elide: Text.ElideRight
                                color: "#FFFFFF"
                                font.pixelSize: 22
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }

            // Transfer and Withdraw.
            Row {
                id: actions
                width: body.width
                spacing: 12
                Button {
                    objectName: "invite-transfer"
                    width: (actions.width - actions.spacing) / 2
                    filled: false
                    outlined: true
                    iconName: Theme.zuviIcon("swap_horiz")
                    text: Localization.texts.t("transfer")
                    Accessible.name: text
                    onClicked: page.model.openTransfer()
                }
                Button {
                    objectName: "invite-withdraw"
                    width: (actions.width - actions.spacing) / 2
                    filled: false
                    outlined: true
                    iconName: Theme.zuviIcon("account_balance")
                    text: Localization.texts.t("withdraw")
                    Accessible.name: text
                    onClicked: page.model.openWithdraw()
                }
            }

            // The statistics.
            Rectangle {
                width: body.width
                height: stats.implicitHeight + 28
                radius: Theme.zuviR(16, Theme.revision)
                color: page.cardColor
                border.width: Theme.dark ? 0 : 0.5
                border.color: Theme.zuviTone("#FFE0E5EC", Theme.revision)
                Column {
                    id: stats
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    Row {
                        spacing: 8
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: Theme.zuviIcon("insert_chart")
                            size: 18
                            color: Theme.primary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Localization.texts.t("inviteStatistics")
                            color: Theme.textPrimary
                            font.pixelSize: 15
                            font.weight: Font.Bold
                        }
                    }
                    Grid {
                        id: statGrid
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 12
                        width: stats.width
                        Repeater {
                            model: [
                                { id: "invitees", icon: "people", value: page.model.invitees, orange: false },
                                { id: "commissionRate", icon: "percent", value: page.model.rate, orange: false },
                                { id: "totalCommission", icon: "savings", value: page.model.totalCommission, orange: false },
                                { id: "pendingCommission", icon: "hourglass_empty", value: page.model.pendingCommission,
                                  orange: page.model.pendingHighlighted }
                            ]
                            delegate: Rectangle {
                                id: statCard
                                required property var modelData
                                objectName: "invite-stat-" + statCard.modelData.id
                                width: (statGrid.width - statGrid.columnSpacing) / 2
                                height: 64
                                radius: Theme.zuviR(12, Theme.revision)
                                color: Theme.withAlpha(Theme.primary, Theme.dark ? 0.12 : 0.06)
                                Column {
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 24
                                    spacing: 4
                                    Row {
                                        spacing: 4
                                        width: parent.width
                                        AppIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: Theme.zuviIcon(statCard.modelData.icon)
                                            size: 14
                                            color: Theme.textSecondary
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width - 18
                                            text: Localization.texts.t(statCard.modelData.id)
                                            elide: Text.ElideRight
                                            color: Theme.textSecondary
                                            font.pixelSize: 12
                                        }
                                    }
                                    Text {
                                        objectName: "invite-stat-value-" + statCard.modelData.id
                                        width: parent.width
                                        textFormat: Text.PlainText
                                        text: statCard.modelData.value
                                        elide: Text.ElideRight
                                        color: statCard.modelData.orange ? page.orange : Theme.textPrimary
                                        font.pixelSize: 17
                                        font.weight: Font.Bold
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The tab bar: the selected tab is a filled pill.
            Rectangle {
                id: tabs
                width: body.width
                height: 44
                radius: height / 2
                color: Theme.withAlpha(Theme.textSecondary, 0.12)
                Row {
                    x: 4
                    y: 4
                    Repeater {
                        model: [
                            { index: 0, key: "inviteCodesList", icon: "card_giftcard" },
                            { index: 1, key: "commissionRecords", icon: "history" }
                        ]
                        delegate: Rectangle {
                            id: tab
                            required property var modelData
                            readonly property bool selected: page.model.tab === tab.modelData.index
                            objectName: "invite-tab-" + tab.modelData.index
                            width: (tabs.width - 8) / 2
                            height: tabs.height - 8
                            radius: height / 2
                            color: tab.selected ? Theme.primary : "transparent"
                            Accessible.role: Accessible.PageTab
                            Accessible.name: Localization.texts.t(tab.modelData.key)
                            Accessible.selected: tab.selected
                            Accessible.focusable: true
                            Accessible.onPressAction: page.model.tab = tab.modelData.index
                            Row {
                                anchors.centerIn: parent
                                spacing: 6
                                AppIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: Theme.zuviIcon(tab.modelData.icon)
                                    size: 16
                                    color: tab.selected ? Theme.onPrimary : Theme.textSecondary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, tab.width - 34)
                                    text: Localization.texts.t(tab.modelData.key)
                                    elide: Text.ElideRight
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 11
                                    color: tab.selected ? Theme.onPrimary : Theme.textSecondary
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                            }
                            TapHandler { onTapped: page.model.tab = tab.modelData.index }
                        }
                    }
                }
            }

            InviteCodesTab {
                visible: page.model.tab === 0
                width: body.width
                model: page.model
            }
            InviteRecordsTab {
                visible: page.model.tab === 1
                width: body.width
                model: page.model
            }
        }
    }
}
