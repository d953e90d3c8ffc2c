pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The account page: the account card, "My Services", the e-mail reminders,
// "Tool Settings" and the account block with the logout. The view model
// says which rows show and does what a row asks.
Rectangle {
    id: page
    required property MinePageModel model
    // Read through these: the model goes before the page has faded out.
    readonly property var card: page.model ? page.model.card(SkinTexts.revision, page.model.serial) : ({})
    readonly property var serviceRows: page.model ? page.model.serviceRows(SkinTexts.revision, page.model.serial) : []
    readonly property var accountRows: page.model ? page.model.accountRows(SkinTexts.revision, page.model.serial) : []
    readonly property bool reminders: page.model ? page.model.showsReminders(page.model.serial) : false
    readonly property EmailReminderModel reminderModel: page.model ? page.model.reminders as EmailReminderModel : null
    readonly property color red: Theme.zuviTone("#ffe53935", Theme.revision)
    readonly property color green: Theme.zuviTone("#ff43a047", Theme.revision)
    readonly property color cardColor: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"

    color: Theme.shellBackground

    Item {
        id: bar
        objectName: "mine-bar"
        width: page.width
        height: 56
        Label {
            objectName: "mine-title"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: refresh.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: Localization.texts.t("userCenter")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: 20
            font.weight: Font.Medium
        }
        Item {
            id: refresh
            objectName: "mine-refresh"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("refresh")
            Accessible.focusable: true
            Accessible.onPressAction: page.model.refresh()
            AppIcon {
                id: refreshIcon
                anchors.centerIn: parent
                name: "refresh"
                size: 24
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

    Flickable {
        objectName: "mine-list"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: content.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        CommonScrollBar.vertical: CommonScrollBar { autoHide: true }

        Column {
            id: content
            width: page.width
            spacing: 8

            // The account card.
            Item {
                width: content.width
                height: accountCard.height + 8
                Rectangle {
                    id: accountCard
                    objectName: "mine-card"
                    x: 12
                    y: 4
                    width: parent.width - 24
                    height: cardBody.implicitHeight + 32
                    radius: Theme.zuviR(20, Theme.revision)
                    color: page.cardColor
                    border.width: Theme.dark ? 0 : 0.5
                    border.color: Theme.zuviTone("#FFE0E5EC", Theme.revision)

                    Column {
                        id: cardBody
                        x: 16
                        y: 16
                        width: accountCard.width - 32
                        spacing: 12

                        Item {
                            width: cardBody.width
                            height: 40
                            AppIcon {
                                id: personIcon
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                name: "person"
                                size: 28
                                color: Theme.primary
                            }
                            Text {
                                id: email
                                objectName: "mine-email"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                anchors.left: personIcon.right
                                anchors.leftMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, parent.width - personIcon.width - 8 - eye.width - tile.width - 10)
                                text: page.card.email || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.textPrimary
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            CheckinTile {
                                id: tile
                                anchors.right: parent.right
                                showLabel: email.implicitWidth + personIcon.width + eye.width + 20 + tile.fullWidth
                                           <= parent.width
                                anchors.verticalCenter: parent.verticalCenter
                                model: page.model ? page.model.checkin as CheckinTileModel : null
                            }
                            Item {
                                id: eye
                                objectName: "mine-email-eye"
                                anchors.left: email.right
                                anchors.leftMargin: 2
                                anchors.verticalCenter: parent.verticalCenter
                                width: 32
                                height: 32
                                // A check box "Show", ticked while the address is shown whole.
                                Accessible.role: Accessible.CheckBox
                                Accessible.name: Localization.texts.t("show")
                                Accessible.checkable: true
                                Accessible.checked: page.model ? !page.model.emailMasked : false
                                Accessible.focusable: true
                                Accessible.onPressAction: page.model.toggleEmailMask()
                                Accessible.onToggleAction: page.model.toggleEmailMask()
                                AppIcon {
                                    anchors.centerIn: parent
                                    name: page.model && page.model.emailMasked ? "visibility_off" : "visibility"
                                    size: 20
                                    color: Theme.textSecondary
                                }
                                TapHandler { onTapped: page.model.toggleEmailMask() }
                            }
                        }

                        Item {
                            width: cardBody.width
                            visible: (page.card.planName || "") !== "" || page.card.hasExpiry === true
                            height: Math.max(28, expiryBlock.visible ? expiryBlock.implicitHeight : 0)
                            Row {
                                objectName: "mine-plan"
                                visible: (page.card.planName || "") !== ""
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                AppIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "verified"
                                    size: 18
                                    color: Theme.primary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, cardBody.width - expiryBlock.width - 110)
                                    text: page.card.planName || ""
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.textPrimary
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                }
                                Rectangle {
                                    objectName: "mine-status-chip"
                                    visible: page.card.hasExpiry === true
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: statusText.implicitWidth + 14
                                    height: statusText.implicitHeight + 4
                                    radius: height / 2
                                    color: Theme.withAlpha(page.card.expired ? page.red : page.green, 0.14)
                                    Text {
                                        id: statusText
                                        objectName: "mine-status-text"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        anchors.centerIn: parent
                                        text: Localization.texts.t(page.card.expired ? "mineExpired" : "mineActive")
                                        color: page.card.expired ? page.red : page.green
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                            Row {
                                id: expiryBlock
                                objectName: "mine-expiry"
                                visible: page.card.hasExpiry === true
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Localization.texts.t("mineExpiryDate")
                                    color: Theme.textSecondary
                                    font.pixelSize: 11
                                }
                                Rectangle {
                                    objectName: "mine-expiry-chip"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: expiryText.implicitWidth + 16
                                    height: expiryText.implicitHeight + 6
                                    radius: height / 2
                                    color: "transparent"
                                    border.width: 1
                                    border.color: page.card.expired ? page.red : Theme.withAlpha(Theme.textSecondary, 0.4)
                                    Text {
                                        id: expiryText
                                        objectName: "mine-expiry-date"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        anchors.centerIn: parent
                                        textFormat: Text.PlainText
                                        text: page.card.expiryDate || ""
                                        color: page.card.expired ? page.red : Theme.textPrimary
                                        font.pixelSize: 12
                                    }
                                }
                            }
                        }

                        Item {
                            width: cardBody.width
                            height: Math.max(usedLabel.implicitHeight, 20)
                            Text {
                                id: usedLabel
                                anchors.verticalCenter: parent.verticalCenter
                                text: Localization.texts.t("mineUsedTraffic")
                                color: Theme.textSecondary
                                font.pixelSize: 13
                            }
                            Text {
                                objectName: "mine-used"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                textFormat: Text.PlainText
                                text: page.card.usedText || ""
                                color: Theme.textPrimary
                                font.pixelSize: 13
                                font.weight: Font.Medium
                            }
                        }
                        Rectangle {
                            objectName: "mine-progress"
                            width: cardBody.width
                            height: 6
                            radius: 3
                            color: Theme.withAlpha(Theme.textSecondary, 0.18)
                            Rectangle {
                                width: parent.width * Math.max(0, Math.min(1, page.card.progress || 0))
                                height: parent.height
                                radius: 3
                                color: page.card.expired ? page.red : Theme.primary
                            }
                        }
                        Text {
                            objectName: "mine-status-line"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            visible: text !== ""
                            width: cardBody.width
                            text: page.card.statusLine || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: page.card.statusRed ? page.red : Theme.textSecondary
                            font.pixelSize: 13
                        }
                        Button {
                            objectName: "mine-renew"
                            visible: page.card.renewVisible === true
                            width: cardBody.width
                            text: Localization.texts.t("xboardRenewPlan")
                            fillColor: page.card.expired ? page.red : BrandHomeScope.primary
                            inkColor: page.card.expired ? "#FFFFFF" : BrandHomeScope.onPrimary
                            onClicked: page.model.renew()
                        }
                    }
                }
            }

            SettingsSection {
                objectName: "mine-services"
                width: content.width
                title: Localization.texts.t("mineMyServices")
                Repeater {
                    model: page.serviceRows
                    delegate: MineRow {
                        required property var modelData
                        width: parent ? parent.width : 0
                        rowId: modelData.id
                        title: modelData.title
                        icon: modelData.icon
                        info: modelData.info
                        onTapped: page.model.activate(rowId)
                    }
                }
            }

            SettingsSection {
                objectName: "mine-reminders"
                visible: page.reminders
                width: content.width
                title: Localization.texts.t("emailReminderSection")
                ListItem {
                    objectName: "reminder-expiry"
                    width: parent ? parent.width : 0
                    rowKind: "switch"
                    icon: "mark_email_read"
                    title: Localization.texts.t("expiryEmailReminder")
                    subtitle: Localization.texts.t("expiryEmailReminderDesc")
                    checked: page.reminderModel ? page.reminderModel.expiryOn : true
                    enabled: page.reminderModel ? !page.reminderModel.expiryBusy : false
                    onToggledTo: value => page.reminderModel.flip(EmailReminderModel.Expiry, value)
                }
                ListItem {
                    objectName: "reminder-traffic"
                    width: parent ? parent.width : 0
                    rowKind: "switch"
                    icon: "data_usage"
                    title: Localization.texts.t("trafficEmailReminder")
                    subtitle: Localization.texts.t("trafficEmailReminderDesc")
                    checked: page.reminderModel ? page.reminderModel.trafficOn : true
                    enabled: page.reminderModel ? !page.reminderModel.trafficBusy : false
                    onToggledTo: value => page.reminderModel.flip(EmailReminderModel.Traffic, value)
                }
            }

            SettingsSection {
                objectName: "mine-settings"
                width: content.width
                title: Localization.texts.t("mineSoftwareSettings")
                MineRow {
                    width: parent ? parent.width : 0
                    rowId: "tools"
                    title: Localization.texts.t("mineToolSettings")
                    icon: "settings"
                    onTapped: page.model.activate("tools")
                }
            }

            SettingsSection {
                objectName: "mine-account"
                width: content.width
                title: Localization.texts.t("mineAccountManagement")
                Repeater {
                    model: page.accountRows
                    delegate: MineRow {
                        required property var modelData
                        width: parent ? parent.width : 0
                        rowId: modelData.id
                        title: modelData.title
                        icon: modelData.icon
                        onTapped: page.model.activate(rowId)
                    }
                }
            }

            Item {
                width: content.width
                height: logout.height + 16
                Button {
                    id: logout
                    objectName: "mine-logout"
                    x: 12
                    y: 8
                    width: parent.width - 24
                    text: Localization.texts.t("logout")
                    fillColor: page.red
                    inkColor: "#FFFFFF"
                    onClicked: page.model.logout()
                }
            }
        }
    }
}
