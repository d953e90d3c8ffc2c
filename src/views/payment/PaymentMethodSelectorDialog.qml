pragma ComponentBehavior: Bound
import QtQuick
import Kestivo
import Kestivo.Ui

// The payment methods for an amount: fee lines, the range of a method that
// refuses the amount (drawn faded and not selectable), and a warning row
// when none takes it.
Item {
    id: root
    required property PaymentMethodSelectorModel model
    readonly property var rows: root.model ? root.model.rows : []
    readonly property int selected: root.model ? root.model.selected : -1

    Rectangle {
        anchors.centerIn: parent
        width: column.width + 48
        height: column.height + 40
        radius: Theme.themed ? Theme.dialog.radius : Theme.radiusCard
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("xboardSelectPaymentMethod")
        TapHandler { }

        Column {
            id: column
            x: 24
            y: 20
            width: Math.min(root.width - 96, 400)
            spacing: 16
            Label {
                text: Localization.texts.t("xboardSelectPaymentMethod")
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.rows
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property bool accepted: row.modelData.accepted
                        readonly property bool chosen: root.selected === row.index
                        objectName: "payment-method-row"
                        width: parent.width
                        height: Math.max(56, texts.implicitHeight + 20)
                        radius: 10
                        color: "transparent"
                        border.width: row.chosen ? 2 : 1
                        border.color: row.chosen ? Theme.primary : Theme.border
                        opacity: row.accepted ? 1 : 0.45
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: row.modelData.name
                        Accessible.checked: row.chosen
                        TapHandler {
                            enabled: row.accepted
                            onTapped: if (root.model) root.model.choose(row.index)
                        }
                        Item {
                            id: iconBox
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 28
                            height: 28
                            Image {
                                id: remoteIcon
                                anchors.fill: parent
                                source: row.modelData.iconUrl
                                visible: remoteIcon.status === Image.Ready
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                visible: !remoteIcon.visible
                                name: "payment"
                                size: 28
                                color: Theme.textSecondary
                            }
                        }
                        Column {
                            id: texts
                            anchors.left: iconBox.right
                            anchors.leftMargin: 12
                            anchors.right: radio.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                width: parent.width
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: row.chosen ? Theme.primary : Theme.textPrimary
                            }
                            Label {
                                objectName: "payment-method-subtitle"
                                width: parent.width
                                visible: text !== ""
                                wrapMode: Text.Wrap
                                text: row.modelData.subtitle
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: row.modelData.refusedRange ? Theme.danger : Theme.textSecondary
                            }
                        }
                        Rectangle {
                            id: radio
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: row.chosen ? Theme.primary : Theme.textSecondary
                            Rectangle {
                                anchors.centerIn: parent
                                visible: row.chosen
                                width: 10
                                height: 10
                                radius: 5
                                color: Theme.primary
                            }
                        }
                    }
                }
                Label {
                    objectName: "payment-method-none-accepts"
                    visible: root.model ? root.model.noneAccepts : false
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: Localization.texts.t("noPaymentMethodForAmount")
                    font.pixelSize: 12
                    color: Theme.danger
                }
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                Button {
                    objectName: "payment-method-confirm"
                    text: Localization.texts.t("confirm")
                    enabled: root.model ? root.model.canConfirm : false
                    onClicked: DialogService.closeFor(root.model, root.selected)
                }
                Button {
                    objectName: "payment-method-cancel"
                    filled: false
                    text: Localization.texts.t("cancel")
                    onClicked: DialogService.closeFor(root.model, undefined)
                }
            }
        }
    }
}
