pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The purchase of one plan: its header, the period cards, the coupon, the
// price breakdown and "Confirm purchase", pinned below the column from a
// body 460 high, last in the column below that.
Rectangle {
    id: page
    required property PlanPurchaseModel model
    readonly property bool pinned: page.height - bar.height >= 460
    readonly property real scale: Math.max(0.8, Math.min(1.5, page.width / 800))
    color: Theme.shellBackground

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            objectName: "purchase-back"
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
            text: Localization.texts.t("xboardPurchaseSubscription")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        size: 28
        visible: !page.model.ready
        running: visible
    }

    Flickable {
        id: flick
        objectName: "purchase-column"
        visible: page.model.ready
        anchors.top: bar.bottom
        anchors.bottom: page.pinned ? buyBar.top : parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(700, flick.width - 32)
            x: (flick.width - width) / 2
            y: 8
            spacing: 16

            // The plan header.
            Rectangle {
                objectName: "plan-header"
                width: parent.width
                height: headerRow.implicitHeight + 32
                radius: Theme.radiusCard
                color: Theme.primary
                Row {
                    id: headerRow
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 32
                    spacing: 14
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "workspace_premium"
                        size: 40
                        color: Theme.onPrimary
                    }
                    Column {
                        width: parent.width - 54
                        spacing: 8
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: page.model.planName
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            color: Theme.onPrimary
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 8
                            Repeater {
                                model: [{ "icon": "download", "text": page.model.trafficText },
                                        { "icon": "speed", "text": page.model.speedText }]
                                delegate: Rectangle {
                                    id: chip
                                    required property var modelData
                                    width: chipRow.implicitWidth + 16
                                    height: 26
                                    radius: 13
                                    color: Theme.withAlpha(Theme.onPrimary, 0.18)
                                    Row {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        AppIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: chip.modelData.icon
                                            size: 14
                                            color: Theme.onPrimary
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            textFormat: Text.PlainText
                                            text: chip.modelData.text
                                            font.pixelSize: 12
                                            color: Theme.onPrimary
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The periods.
            Column {
                visible: page.model.periods.length > 0
                width: parent.width
                spacing: 10
                Text {
                    text: Localization.texts.t("xboardSelectPaymentPeriod")
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Grid {
                    id: periodGrid
                    readonly property int count: page.model.periods.length
                    readonly property real gap: count > 2 ? Math.max(4, Math.min(12, 6 * page.scale))
                                                          : 2 * Math.max(2, Math.min(6, 3 * page.scale))
                    columns: count > 2 ? (page.width > 600 ? 3 : 2) : Math.max(1, count)
                    width: parent.width
                    spacing: gap
                    Repeater {
                        model: page.model.periods
                        delegate: Rectangle {
                            id: periodCard
                            required property var modelData
                            objectName: "period-" + periodCard.modelData.period
                            width: (periodGrid.width - (periodGrid.columns - 1) * periodGrid.spacing) / periodGrid.columns
                            height: periodGrid.count > 2
                                    ? width / Math.max(2.5, Math.min(3.5, 3 * page.scale)) : 64
                            radius: 12
                            color: modelData.selected ? Theme.primary : Theme.surface
                            border.color: modelData.selected ? Theme.primary : Theme.border
                            border.width: 1
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.label + " " + modelData.price
                            Accessible.checkable: true
                            Accessible.checked: modelData.selected
                            Accessible.focusable: true
                            Accessible.onPressAction: page.model.selectPeriod(periodCard.modelData.period)
                            Column {
                                anchors.centerIn: parent
                                width: parent.width - 12
                                spacing: 2
                                Row {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Math.min(implicitWidth, parent.width)
                                    spacing: 4
                                    AppIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: periodCard.modelData.selected ? "check_circle" : "radio_button_unchecked"
                                        size: 15
                                        color: periodCard.modelData.selected ? Theme.onPrimary : Theme.textDim
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth, periodCard.width - 40)
                                        elide: Text.ElideRight
                                        textFormat: Text.PlainText
                                        text: periodCard.modelData.label
                                        font.pixelSize: 13
                                        color: periodCard.modelData.selected ? Theme.onPrimary : Theme.textSecondary
                                    }
                                }
                                Row {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    spacing: 6
                                    Text {
                                        visible: periodCard.modelData.struckPrice !== ""
                                        anchors.baseline: priceText.baseline
                                        textFormat: Text.PlainText
                                        text: periodCard.modelData.struckPrice
                                        font.pixelSize: 12
                                        font.strikeout: true
                                        color: periodCard.modelData.selected ? Theme.withAlpha(Theme.onPrimary, 0.7)
                                                                             : Theme.textDim
                                    }
                                    Text {
                                        id: priceText
                                        textFormat: Text.PlainText
                                        text: periodCard.modelData.price
                                        font.pixelSize: 16
                                        font.weight: Font.Bold
                                        color: periodCard.modelData.selected ? Theme.onPrimary : Theme.primary
                                    }
                                }
                            }
                            TapHandler { onTapped: page.model.selectPeriod(periodCard.modelData.period) }
                        }
                    }
                }
            }

            // The coupon.
            Column {
                objectName: "coupon-section"
                visible: page.model.couponEnabled
                width: parent.width
                spacing: 10
                Row {
                    spacing: 8
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "local_offer"
                        size: 18
                        color: Theme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: Localization.texts.t("xboardCouponOptional")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Rectangle {
                        objectName: "coupon-badge"
                        visible: page.model.couponBadge !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeRow.implicitWidth + 12
                        height: 22
                        radius: 11
                        color: "#2e7d32"
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 3
                            AppIcon { name: "check"; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                            Text { textFormat: Text.PlainText; text: page.model.couponBadge; font.pixelSize: 12; color: "white"; font.weight: Font.DemiBold }
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    readonly property color verdictColor: page.model.couponValid === true ? "#2e7d32"
                                                        : page.model.couponValid === false ? "#c62828" : Theme.border
                    Rectangle {
                        id: couponBox
                        width: parent.width - verify.width - 10
                        height: 48
                        radius: Theme.radiusField
                        color: Theme.surface
                        border.width: 1.5
                        border.color: parent.verdictColor
                        AppIcon {
                            id: ticket
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "confirmation_number"
                            size: 18
                            color: page.model.couponValid === null ? Theme.textSecondary : couponBox.border.color
                        }
                        TextInput {
                            id: couponField
                            objectName: "coupon-field"
                            anchors.left: ticket.right
                            anchors.leftMargin: 8
                            anchors.right: verdictIcon.left
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            clip: true
                            font.pixelSize: 15
                            color: Theme.textPrimary
                            selectByMouse: true
                            text: page.model.couponText
                            Accessible.role: Accessible.EditableText
                            Accessible.name: Localization.texts.t("xboardEnterCouponCode")
                            onTextEdited: page.model.editCoupon(couponField.text)
                            onAccepted: page.model.verifyCoupon()
                            Text {
                                visible: couponField.text === ""
                                anchors.verticalCenter: parent.verticalCenter
                                text: Localization.texts.t("xboardEnterCouponCode")
                                font.pixelSize: 15
                                color: Theme.textDim
                            }
                        }
                        AppIcon {
                            id: verdictIcon
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            visible: page.model.couponValid !== null
                            width: visible ? 18 : 0
                            name: page.model.couponValid === true ? "check_circle" : "cancel"
                            size: 18
                            color: couponBox.border.color
                        }
                    }
                    Button {
                        id: verify
                        objectName: "coupon-verify"
                        width: Math.max(88, implicitWidth)
                        height: 48
                        enabled: !page.model.validatingCoupon
                        text: page.model.validatingCoupon ? "" : Localization.texts.t("xboardVerify")
                        Accessible.name: Localization.texts.t("xboardVerify")
                        onClicked: {
                            couponField.focus = false
                            page.model.verifyCoupon()
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            visible: page.model.validatingCoupon
                            running: visible
                        }
                    }
                }
                Rectangle {
                    objectName: "coupon-error"
                    visible: page.model.couponError !== ""
                    width: parent.width
                    height: errorText.implicitHeight + 16
                    radius: 8
                    color: "#fdecea"
                    AppIcon {
                        id: errorIcon
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "error_outline"
                        size: 16
                        color: "#b71c1c"
                    }
                    Text {
                        id: errorText
                        anchors.left: errorIcon.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.Wrap
                        text: page.model.couponError
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: "#b71c1c"
                    }
                }
            }

            // The breakdown.
            Rectangle {
                objectName: "price-summary"
                visible: page.model.summaryVisible
                width: parent.width
                height: summary.implicitHeight + 32
                radius: Theme.radiusCard
                color: Theme.surface
                border.color: Theme.cardOutline
                border.width: 1
                Column {
                    id: summary
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 6
                    Repeater {
                        model: page.model.summaryRows
                        delegate: Column {
                            id: priceRow
                            required property var modelData
                            width: summary.width
                            spacing: 6
                            Item {
                                width: parent.width
                                height: Math.max(rowLabel.implicitHeight, rowAmount.implicitHeight)
                                // Read as one line: what and how much.
                                Accessible.role: Accessible.StaticText
                                Accessible.name: priceRow.modelData.label + " " + priceRow.modelData.amount
                                Text {
                                    id: rowLabel
                                    width: parent.width - rowAmount.implicitWidth - 12
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                    text: priceRow.modelData.label
                                    font.pixelSize: 14
                                    font.weight: priceRow.modelData.deduction ? Font.DemiBold : Font.Normal
                                    color: priceRow.modelData.deduction ? Theme.success : Theme.textSecondary
                                }
                                Text {
                                    id: rowAmount
                                    anchors.right: parent.right
                                    textFormat: Text.PlainText
                                    text: priceRow.modelData.amount
                                    font.pixelSize: 14
                                    font.strikeout: priceRow.modelData.struck
                                    font.weight: priceRow.modelData.deduction ? Font.DemiBold : Font.Normal
                                    color: priceRow.modelData.deduction ? Theme.success
                                          : priceRow.modelData.struck ? Theme.textDim : Theme.textPrimary
                                }
                            }
                            Rectangle {
                                visible: priceRow.modelData.divider
                                width: parent.width
                                height: 1
                                color: Theme.border
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: Math.max(dueLabel.implicitHeight, dueColumn.implicitHeight)
                        Text {
                            id: dueLabel
                            anchors.verticalCenter: parent.verticalCenter
                            text: Localization.texts.t("amountDue")
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Column {
                            id: dueColumn
                            anchors.right: parent.right
                            width: Math.min(parent.width - dueLabel.implicitWidth - 12,
                                            Math.max(dueAmount.implicitWidth, balanceText.implicitWidth))
                            Text {
                                id: dueAmount
                                objectName: "amount-due"
                                anchors.right: parent.right
                                textFormat: Text.PlainText
                                text: page.model.amountDue
                                font.pixelSize: 24
                                font.weight: Font.Bold
                                color: Theme.primary
                            }
                            Text {
                                id: balanceText
                                objectName: "balance-line"
                                visible: text !== ""
                                width: parent.width
                                horizontalAlignment: Text.AlignRight
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: page.model.balanceLine
                                font.pixelSize: 12
                                color: Theme.textSecondary
                            }
                        }
                    }
                    Text {
                        visible: page.model.planChangeNote
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: Localization.texts.t("planChangeCreditNote")
                        font.pixelSize: 12
                        color: Theme.textDim
                    }
                }
            }

            BuyButton {
                width: parent.width
                visible: !page.pinned
                model: page.model
            }
        }
    }

    Rectangle {
        id: buyBar
        visible: page.pinned && page.model.ready
        anchors.bottom: parent.bottom
        width: parent.width
        height: page.pinned ? 54 + 24 : 0
        color: Theme.surface
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        BuyButton {
            x: (parent.width - width) / 2
            y: 12
            width: Math.min(700, parent.width - 32)
            visible: page.pinned
            model: page.model
        }
    }
}
