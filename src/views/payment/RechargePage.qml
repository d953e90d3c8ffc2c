pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// Topping up the balance: the balance, six preset amounts two a row, a
// typed amount (at most seven digits and two decimals) and Recharge Now.
Rectangle {
    id: page
    required property RechargePageModel model
    color: Theme.shellBackground

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            objectName: "recharge-back"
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
            text: Localization.texts.t("mineBalanceRecharge")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(560, page.width - 32)
            x: (page.width - width) / 2
            y: 8
            spacing: 14

            Rectangle {
                width: parent.width
                height: balanceColumn.implicitHeight + 32
                radius: Theme.radiusCard
                color: Theme.primary
                Column {
                    id: balanceColumn
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Localization.texts.t("currentBalance")
                        font.pixelSize: 14
                        color: Theme.withAlpha(Theme.onPrimary, 0.85)
                    }
                    Text {
                        objectName: "recharge-balance"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: page.model.balanceText
                        font.pixelSize: 30
                        font.weight: Font.Bold
                        color: Theme.onPrimary
                    }
                }
            }

            Text {
                text: Localization.texts.t("selectRechargeAmount")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Grid {
                id: presets
                width: parent.width
                columns: 2
                spacing: 10
                Repeater {
                    model: page.model.presets
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        objectName: "recharge-preset-" + tile.modelData.amount
                        width: (presets.width - presets.spacing) / 2
                        height: 52
                        radius: 12
                        color: tile.modelData.selected ? Theme.primary : Theme.surface
                        border.color: tile.modelData.selected ? Theme.primary : Theme.border
                        border.width: 1
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: tile.modelData.text
                        Accessible.checkable: true
                        Accessible.checked: tile.modelData.selected
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.selectPreset(tile.modelData.amount)
                        Text {
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: tile.modelData.text
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: tile.modelData.selected ? Theme.onPrimary : Theme.textPrimary
                        }
                        TapHandler { onTapped: page.model.selectPreset(tile.modelData.amount) }
                    }
                }
            }

            Text {
                text: Localization.texts.t("orEnterCustomAmount")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Rectangle {
                width: parent.width
                height: 48
                radius: Theme.radiusField
                color: Theme.surface
                border.color: amountField.activeFocus ? Theme.primary : Theme.border
                border.width: 1
                Text {
                    id: prefix
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "¥ "
                    font.pixelSize: 16
                    color: Theme.textSecondary
                }
                TextInput {
                    id: amountField
                    objectName: "recharge-amount"
                    anchors.left: prefix.right
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 16
                    color: Theme.textPrimary
                    clip: true
                    selectByMouse: true
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    validator: RegularExpressionValidator { regularExpression: page.model.inputPattern }
                    text: page.model.amountText
                    Accessible.role: Accessible.EditableText
                    Accessible.name: Localization.texts.t("enterAmount")
                    onTextEdited: page.model.typeAmount(amountField.text)
                    Text {
                        visible: amountField.text === ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: Localization.texts.t("enterAmount")
                        font.pixelSize: 16
                        color: Theme.textDim
                    }
                }
            }

            Button {
                objectName: "recharge-now"
                width: parent.width
                height: 50
                enabled: !page.model.loading
                text: page.model.loading ? "" : Localization.texts.t("rechargeNow")
                Accessible.name: Localization.texts.t("rechargeNow")
                onClicked: page.model.recharge()
                BusyIndicator {
                    anchors.centerIn: parent
                    size: 20
                    color: Theme.onPrimary
                    visible: page.model.loading
                    running: visible
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Localization.texts.t("topupBalanceNote")
                font.pixelSize: 12
                color: Theme.textDim
            }
        }
    }
}
