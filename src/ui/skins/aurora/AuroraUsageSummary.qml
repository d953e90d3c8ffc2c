pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui

// The aurora plan card: the badge tile, the plan with its traffic and
// expiry chips and the share left, and the renew button; the usage card's
// own warning under it.
Column {
    id: card
    property UsageSummary summary
    readonly property bool unlimited: card.summary ? card.summary.unlimited : false
    readonly property bool expired: card.summary ? card.summary.expired : false
    readonly property bool nearLimit: card.summary ? card.summary.nearLimit : false
    readonly property color accent: AuroraLook.usageAccent(card.unlimited, card.expired, card.nearLimit, Theme.revision)

    component Chip: Rectangle {
        property string text
        property color tint
        implicitWidth: chipText.implicitWidth + 16
        implicitHeight: chipText.implicitHeight + 6
        width: Math.min(implicitWidth, chips.width)
        radius: 8
        color: Theme.withAlpha(tint, 0.14)
        Text {
            id: chipText
            x: 8
            y: 3
            width: parent.width - 16
            text: parent.text
            textFormat: Text.PlainText
            color: parent.tint
            font.pixelSize: Math.round(12 * TextScale.factor)
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Rectangle {
        objectName: "usage-card"
        width: card.width
        height: Math.max(44, texts.implicitHeight) + 28
        radius: 24
        color: Theme.surface
        border.width: 1
        border.color: AuroraLook.usageBorder(card.unlimited, card.expired, card.nearLimit, Theme.revision)

        Rectangle {
            x: 14
            y: 14
            width: 44
            height: 44
            radius: 14
            color: Theme.withAlpha(Theme.primary, 0.14)
            AppIcon {
                anchors.centerIn: parent
                name: "workspace_premium_outlined"
                size: 22
                color: Theme.primary
            }
        }
        Column {
            id: texts
            x: 14 + 44 + 12
            y: 14
            width: parent.width - x - 10 - 42 - 12
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: SkinTexts.text("myPlan", SkinTexts.revision)
                color: Theme.textDim
                font.pixelSize: Math.round(12 * TextScale.factor)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { width: 1; height: 2 }
            Text {
                objectName: "usage-plan"
                width: parent.width
                text: card.summary ? card.summary.planName : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Math.round(17 * TextScale.factor)
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { width: 1; height: 7 }
            Flow {
                id: chips
                width: parent.width
                spacing: 6
                Chip {
                    objectName: "usage-traffic-chip"
                    tint: card.accent
                    text: card.unlimited ? SkinTexts.text("trafficUnlimited", SkinTexts.revision)
                                         : (card.summary ? card.summary.remaining + " / " + card.summary.total : "")
                }
                Chip {
                    objectName: "usage-expiry-chip"
                    visible: card.summary !== null && card.summary.expiry !== ""
                    tint: card.expired ? Theme.danger : Theme.warning
                    text: !card.summary ? ""
                        : card.expired ? SkinTexts.text("mineExpired", SkinTexts.revision) + " · " + card.summary.expiry
                                       : card.summary.expiry
                }
            }
            Item { width: 1; height: 9; visible: !card.unlimited }
            Rectangle {
                objectName: "usage-bar"
                visible: !card.unlimited
                width: parent.width
                height: 4
                radius: 3
                color: Theme.surfaceAlt
                Rectangle {
                    objectName: "usage-bar-fill"
                    height: parent.height
                    radius: 3
                    width: parent.width * Math.max(0, Math.min(1, 1 - (card.summary ? card.summary.progress : 0)))
                    color: card.accent
                }
            }
        }
        Rectangle {
            objectName: "usage-renew"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            radius: 21
            color: Theme.withAlpha(Theme.primary, 0.16)
            Accessible.role: Accessible.Button
            Accessible.name: SkinTexts.text("xboardRenewPlan", SkinTexts.revision)
            Accessible.focusable: true
            Accessible.onPressAction: if (card.summary) card.summary.renew()
            AppIcon {
                anchors.centerIn: parent
                name: "shopping_cart_outlined"
                size: 20
                color: Theme.primary
            }
            TapHandler {
                onTapped: if (card.summary) card.summary.renew()
            }
        }
    }
    ComponentHost {
        width: card.width
        sourceComponent: card.summary ? card.summary.warning : null
    }
}
