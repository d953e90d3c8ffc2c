pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The plan's usage on the home: the remaining traffic of the total with a
// bar of what is left, the expiry, a warning strip before the plan runs out
// and the renew button; or the plan's blocking state with its purchase
// button; or an empty or load-failed card when nothing is known.
Item {
    id: usageCard
    required property SubscriptionUsageModel model
    readonly property var card: usageCard.model.card(SkinTexts.revision, usageCard.model.serial)
    readonly property string face: usageCard.card.face
    readonly property color accent: usageCard.HomeAccentScope.accent
    readonly property color ink: HomeStyle.onCard(Theme.revision)
    readonly property color inkDim: Theme.flat ? Theme.textSecondary : Theme.withAlpha(usageCard.ink, 0.6)
    readonly property color red: Theme.zuviTone("#ffe53935", Theme.revision)
    readonly property var stops: HomeStyle.moduleGradient(usageCard.accent, Theme.revision)
    readonly property int buttonHeight: HomeStyle.cardsCompact ? 34 : 40

    implicitWidth: 340
    implicitHeight: usageCard.skinned ? summaryView.height : body.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        visible: !usageCard.skinned
        radius: HomeStyle.cardRadius(Theme.revision)
        border.width: Theme.flat ? 1 : 0
        border.color: Theme.cardOutline
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: usageCard.stops[0] }
            GradientStop { position: 1; color: usageCard.stops[1] }
        }
    }

    component ActionButton: T.Button {
        id: button
        property color fill
        property color textColor
        property string iconName
        objectName: "usage-action"
        width: parent ? parent.width : 200
        height: usageCard.buttonHeight
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        contentItem: Item {
          Row {
            spacing: 6
            anchors.centerIn: parent
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 18
                color: button.textColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: button.text
                color: button.textColor
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
          }
        }
        background: Rectangle {
            radius: Theme.radiusButton
            color: button.pressed ? Qt.darker(button.fill, 1.1) : button.fill
            opacity: button.enabled ? 1 : 0.5
        }
    }

    component WarningStrip: Rectangle {
        objectName: "usage-warning"
        visible: (usageCard.card.warning || "") !== ""
        height: warnText.implicitHeight + 16
        radius: 8
        color: Theme.withAlpha("#fff57c00", 0.10)
        border.color: Theme.withAlpha("#fff57c00", 0.35)
        AppIcon {
            id: warnIcon
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "warning_amber"
            size: 16
            color: "#fff57c00"
        }
        Text {
            id: warnText
            anchors.left: warnIcon.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: usageCard.card.warning || ""
            color: "#fff57c00"
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    // A skin's own plan card takes the usage face, with this card's warning
    // under it.
    readonly property bool skinned: usageCard.face === "usage" && String(usageCard.model.summaryView) !== ""
    Component {
        id: skinWarning
        Item {
            implicitHeight: skinStrip.visible ? skinStrip.height + 8 : 0
            WarningStrip {
                id: skinStrip
                y: 8
                width: parent.width
            }
        }
    }
    Component.onCompleted: usageCard.model.summary.warning = skinWarning

    Loader {
        id: summaryView
        objectName: "usage-summary"
        active: usageCard.skinned
        width: usageCard.width
        source: usageCard.model.summaryView
        onLoaded: item.summary = usageCard.model.summary
    }

    Column {
        id: body
        visible: !usageCard.skinned
        x: 16
        y: 16
        width: usageCard.width - 32
        spacing: 10

        // Nothing known: signed out, or the account data did not load.
        Column {
            objectName: "usage-empty"
            visible: usageCard.face === "empty" || usageCard.face === "loadFailed"
            width: parent.width
            spacing: 8
            Item {
                width: parent.width
                height: 28
                AppIcon {
                    anchors.centerIn: parent
                    visible: !(usageCard.face === "loadFailed" && usageCard.card.loading)
                    name: usageCard.face === "loadFailed" ? "error_outline" : "cloud_off"
                    size: 26
                    color: usageCard.inkDim
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: usageCard.face === "loadFailed" && usageCard.card.loading
                    size: 16
                    color: usageCard.accent
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: usageCard.face === "loadFailed" ? SkinTexts.text("accountDataLoadFailed", SkinTexts.revision)
                                                      : SkinTexts.text("xboardNoSubscriptionInfo", SkinTexts.revision)
                color: usageCard.ink
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                visible: usageCard.face === "empty"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: SkinTexts.text("xboardLoginToViewSubscription", SkinTexts.revision)
                color: usageCard.inkDim
                font.pixelSize: 13
            }
            ActionButton {
                objectName: "accountDataRetry"
                visible: usageCard.face === "loadFailed"
                enabled: !usageCard.card.loading
                fill: Theme.withAlpha(usageCard.accent, 0.15)
                textColor: usageCard.accent
                iconName: "refresh"
                text: SkinTexts.text("retry", SkinTexts.revision)
                onClicked: usageCard.model.retryLoad()
            }
        }

        // The plan cannot be used.
        Column {
            id: statusBlock
            objectName: "usage-status"
            visible: usageCard.face === "status"
            readonly property color tint: usageCard.face === "status" ? Theme.zuviTone(usageCard.card.statusColor, Theme.revision)
                                                                      : "transparent"
            width: parent.width
            spacing: 8
            Row {
                width: parent.width
                spacing: 12
                Rectangle {
                    id: statusIcon
                    width: 40
                    height: 40
                    radius: 10
                    color: Theme.withAlpha(statusBlock.tint, 0.10)
                    AppIcon {
                        anchors.centerIn: parent
                        name: usageCard.card.statusIcon || ""
                        size: 22
                        color: statusBlock.tint
                    }
                }
                Column {
                    width: parent.width - statusIcon.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "usage-status-title"
                        width: parent.width
                        text: usageCard.card.statusTitle || ""
                        textFormat: Text.PlainText
                        color: statusBlock.tint
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: usageCard.card.statusDetail || ""
                        textFormat: Text.PlainText
                        color: usageCard.inkDim
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
            }
            Row {
                visible: (usageCard.card.statusExpiry || "") !== ""
                spacing: 6
                width: parent.width
                AppIcon {
                    name: "calendar_today"
                    size: 15
                    color: usageCard.inkDim
                }
                Text {
                    width: parent.width - 21
                    textFormat: Text.PlainText
                    text: usageCard.card.statusExpiry || ""
                    color: usageCard.inkDim
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            ActionButton {
                visible: (usageCard.card.buttonLabel || "") !== ""
                fill: parent.tint
                textColor: "white"
                iconName: "shopping_bag"
                text: usageCard.card.buttonLabel || ""
                onClicked: usageCard.model.renew(usageCard.card.resetTraffic)
            }
        }

        // The usage.
        Column {
            objectName: "usage-figures"
            visible: usageCard.face === "usage"
            width: parent.width
            spacing: 10
            Item {
                width: parent.width
                height: planText.implicitHeight
                Text {
                    id: planText
                    objectName: "usage-plan"
                    width: Math.min(implicitWidth, parent.width - expiryText.width - 8)
                    text: usageCard.card.planName || ""
                    textFormat: Text.PlainText
                    color: usageCard.ink
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: expiryText
                    objectName: "usage-expiry"
                    anchors.right: parent.right
                    anchors.verticalCenter: planText.verticalCenter
                    width: Math.min(implicitWidth, parent.width * 0.6)
                    textFormat: Text.PlainText
                    text: usageCard.card.expiryText || ""
                    color: usageCard.card.expired ? usageCard.red : usageCard.inkDim
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            // One line, scaled down to fit.
            Item {
                objectName: "usage-traffic"
                width: parent.width
                height: trafficRow.implicitHeight * trafficRow.scale
                Row {
                    id: trafficRow
                    spacing: 0
                    transformOrigin: Item.TopLeft
                    scale: Math.min(1, parent.width / Math.max(1, trafficRow.implicitWidth))
                    Text {
                        anchors.baseline: bigText.baseline
                        textFormat: Text.PlainText
                        text: usageCard.card.unlimited ? "" : SkinTexts.text("trafficRemaining", SkinTexts.revision) + "  "
                        color: usageCard.inkDim
                        font.pixelSize: 14
                    }
                    Text {
                        id: bigText
                        objectName: "usage-remaining"
                        textFormat: Text.PlainText
                        text: usageCard.card.unlimited ? SkinTexts.text("trafficUnlimited", SkinTexts.revision)
                                                       : usageCard.card.remainingText || ""
                        color: usageCard.ink
                        font.pixelSize: 24
                        font.weight: Font.Black
                    }
                    Text {
                        anchors.baseline: bigText.baseline
                        visible: !usageCard.card.unlimited
                        textFormat: Text.PlainText
                        text: "  / " + (usageCard.card.totalText || "")
                        color: usageCard.inkDim
                        font.pixelSize: 14
                    }
                }
            }
            Rectangle {
                objectName: "usage-bar"
                width: parent.width
                height: 6
                radius: 3
                color: Theme.withAlpha(usageCard.accent, 0.15)
                Rectangle {
                    objectName: "usage-bar-fill"
                    width: parent.width * (usageCard.card.remainingShare || 0)
                    height: parent.height
                    radius: 3
                    color: usageCard.card.critical ? usageCard.red : usageCard.accent
                }
            }
            WarningStrip {
                width: parent.width
            }
            ActionButton {
                objectName: "usage-renew"
                fill: usageCard.card.expired ? usageCard.red : usageCard.accent
                textColor: usageCard.card.expired ? "white" : usageCard.HomeAccentScope.inkOnAccent
                iconName: "refresh"
                text: SkinTexts.text("xboardRenewPlan", SkinTexts.revision)
                onClicked: usageCard.model.renew(false)
            }
        }
    }
}
