pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// One plan of the list: badge, name, lowest price, the three limits, the
// description (its images only after "Show images") and Buy Now.
Rectangle {
    id: card
    property var card: ({})
    property bool imagesShown: false
    signal buy()
    signal showImages()
    signal linkOpened(string link)

    objectName: "plan-card-" + card.card.id
    implicitHeight: column.implicitHeight + 32
    height: implicitHeight
    radius: Theme.radiusCard
    color: Theme.surface
    border.color: card.card.requested ? Theme.primary : Theme.cardOutline
    border.width: card.card.requested ? 2 : 1
    // A screen reader reads the card as one item: badge, name, price.
    Accessible.role: Accessible.ListItem
    Accessible.name: [card.card.badge ? card.card.badge.text : "", card.card.name ?? "",
                      "¥ " + (card.card.price ?? "") + " / " + (card.card.period ?? "")].filter(part => part.length > 0).join(" ")

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Rectangle {
            objectName: "plan-badge"
            visible: card.card.badge !== null && card.card.badge !== undefined
            width: badgeText.implicitWidth + 16
            height: badgeText.implicitHeight + 6
            radius: height / 2
            color: visible ? card.card.badge.background : "transparent"
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: parent.visible ? card.card.badge.text : ""
                textFormat: Text.PlainText
                color: parent.visible ? card.card.badge.textColor : "transparent"
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }
        Text {
            width: parent.width
            text: card.card.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Row {
            objectName: "plan-price"
            visible: card.card.hasPrice
            spacing: 2
            Text {
                anchors.baseline: amount.baseline
                text: "¥ "
                font.pixelSize: 14
                color: Theme.primary
            }
            Text {
                id: amount
                textFormat: Text.PlainText
                text: card.card.price
                font.pixelSize: 26
                font.weight: Font.Bold
                color: Theme.primary
            }
            Text {
                anchors.baseline: amount.baseline
                textFormat: Text.PlainText
                text: " / " + card.card.period
                font.pixelSize: 14
                color: Theme.textSecondary
            }
        }
        Row {
            width: parent.width
            spacing: 8
            Repeater {
                model: [
                    { "icon": "data_usage", "value": card.card.traffic, "caption": Localization.texts.t("xboardTraffic") },
                    { "icon": "speed", "value": card.card.speed, "caption": Localization.texts.t("xboardSpeedLimit") },
                    { "icon": "devices", "value": card.card.devices, "caption": Localization.texts.t("deviceLabel") }
                ]
                delegate: Rectangle {
                    id: box
                    required property var modelData
                    width: (column.width - 16) / 3
                    height: boxColumn.implicitHeight + 16
                    radius: 10
                    color: Theme.withAlpha(Theme.primary, 0.07)
                    Column {
                        id: boxColumn
                        anchors.centerIn: parent
                        width: parent.width - 8
                        spacing: 3
                        AppIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: box.modelData.icon
                            size: 18
                            color: Theme.primary
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: box.modelData.value
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: box.modelData.caption
                            font.pixelSize: 11
                            color: Theme.textSecondary
                        }
                    }
                }
            }
        }
        Text {
            objectName: "plan-description"
            visible: card.card.description !== ""
            x: 4
            width: parent.width - 8
            text: card.card.description
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            lineHeight: 1.5
            color: Theme.onSurfaceVariant
            onLinkActivated: (link) => card.linkOpened(link)
        }
        Button {
            objectName: "plan-show-images"
            visible: card.card.images.length > 0 && !card.imagesShown
            filled: false
            iconName: "image"
            text: Localization.texts.t("noticeShowImages")
            height: 32
            onClicked: card.showImages()
        }
        Repeater {
            model: card.imagesShown ? card.card.images : []
            delegate: Image {
                required property string modelData
                objectName: "plan-image"
                width: column.width
                height: status === Image.Ready ? implicitHeight * width / Math.max(1, implicitWidth) : 0
                visible: status === Image.Ready
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: modelData
            }
        }
        Button {
            objectName: "plan-buy-" + card.card.id
            visible: card.card.hasPrice
            width: parent.width
            height: 44
            iconName: "shopping_cart"
            text: Localization.texts.t("xboardBuyNow")
            onClicked: card.buy()
        }
    }
}
