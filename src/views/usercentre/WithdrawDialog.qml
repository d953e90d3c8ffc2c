pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "Withdraw Commission": the method (a drop-down of the panel's methods),
// the account, the note, Cancel and Submit; a warning when nothing can be
// withdrawn. A refusal keeps what was typed.
Item {
    id: root
    required property WithdrawDialogModel model
    readonly property string phase: root.model ? root.model.phase : "input"
    readonly property color green: Theme.zuviTone("#ff43a047", Theme.revision)
    readonly property color blue: Theme.zuviTone("#ff1e88e5", Theme.revision)
    property bool methodsOpen: false

    Rectangle {
        id: card
        objectName: "withdraw-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: body.implicitHeight + 40
        radius: Theme.zuviR(20, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("withdrawCommission")
        TapHandler { }

        Column {
            id: body
            x: 20
            y: 20
            width: card.width - 40
            spacing: 14

            Text {
                width: body.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("withdrawCommission")
                color: Theme.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            InviteDialogSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                phase: root.phase
                idleIcon: "account_balance"
                idleColor: root.blue
                doneColor: root.green
            }
            Text {
                objectName: "withdraw-line"
                width: body.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.phase === "succeeded" ? Localization.texts.t("withdrawSubmitted")
                      : root.phase === "submitting" ? Localization.texts.t("submitting")
                      : Localization.texts.t("withdrawableAmountLabel") + "：¥" + root.model.available
                color: root.phase === "succeeded" ? root.green : Theme.textSecondary
                font.pixelSize: 14
                font.weight: root.phase === "succeeded" ? Font.DemiBold : Font.Normal
            }
            Text {
                objectName: "withdraw-insufficient"
                visible: root.model.insufficient && root.phase !== "succeeded"
                width: body.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Localization.texts.t("errWithdrawInsufficient")
                color: Theme.danger
                font.pixelSize: 13
            }
            Column {
                visible: root.phase === "input"
                width: body.width
                spacing: 6
                Text {
                    text: Localization.texts.t("withdrawMethod")
                    color: Theme.textSecondary
                    font.pixelSize: 13
                }
                Rectangle {
                    id: methodBox
                    objectName: "withdraw-method"
                    width: body.width
                    height: 48
                    radius: Theme.zuviR(14, Theme.revision)
                    color: Theme.dark ? Theme.surfaceAlt : Theme.zuviTone("#f5f7fa", Theme.revision)
                    border.width: root.methodsOpen ? 1.5 : 1
                    border.color: root.methodsOpen ? Theme.primary
                                                   : (Theme.dark ? Theme.border : Theme.zuviTone("#e0e5ec", Theme.revision))
                    Accessible.role: Accessible.ComboBox
                    Accessible.name: Localization.texts.t("withdrawMethod")
                    Accessible.description: chosen.text
                    Accessible.focusable: true
                    Accessible.onPressAction: root.methodsOpen = !root.methodsOpen
                    Text {
                        id: chosen
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.right: chevron.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: root.model.methodIndex >= 0 ? root.model.methodLabels[root.model.methodIndex]
                                                          : Localization.texts.t("selectWithdrawMethod")
                        elide: Text.ElideRight
                        color: root.model.methodIndex >= 0 ? Theme.textPrimary : Theme.textSecondary
                        font.pixelSize: 15
                    }
                    AppIcon {
                        id: chevron
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: Theme.zuviIcon(root.methodsOpen ? "expand_less" : "expand_more")
                        size: 22
                        color: Theme.textSecondary
                    }
                    TapHandler { onTapped: root.methodsOpen = !root.methodsOpen }
                }
                Rectangle {
                    visible: root.methodsOpen
                    width: body.width
                    height: options.implicitHeight + 8
                    radius: Theme.zuviR(12, Theme.revision)
                    color: Theme.dark ? Theme.surfaceAlt : "white"
                    border.width: 1
                    border.color: Theme.dark ? Theme.border : Theme.zuviTone("#e0e5ec", Theme.revision)
                    Column {
                        id: options
                        y: 4
                        width: parent.width
                        Repeater {
                            model: root.model.methodLabels
                            delegate: Rectangle {
                                id: option
                                required property string modelData
                                required property int index
                                objectName: "withdraw-method-" + option.index
                                width: options.width
                                height: 40
                                color: option.index === root.model.methodIndex ? Theme.withAlpha(Theme.primary, 0.12)
                                                                               : "transparent"
                                Accessible.role: Accessible.ListItem
                                Accessible.name: option.modelData
                                Accessible.selected: option.index === root.model.methodIndex
                                Accessible.focusable: true
                                Accessible.onPressAction: option.choose()
                                function choose() {
                                    root.model.methodIndex = option.index
                                    root.methodsOpen = false
                                }
                                Text {
                                    x: 16
                                    width: parent.width - 32
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    text: option.modelData
                                    elide: Text.ElideRight
                                    color: Theme.textPrimary
                                    font.pixelSize: 15
                                }
                                TapHandler { onTapped: option.choose() }
                            }
                        }
                    }
                }
                XBInputField {
                    id: account
                    objectName: "withdraw-account"
                    width: body.width
                    label: Localization.texts.t("withdrawAccount")
                    hint: Localization.texts.t("enterYourAccount")
                    text: root.model.account
                    Connections {
                        target: account.input
                        function onTextEdited() { root.model.account = account.input.text }
                    }
                    onAccepted: root.model.submit()
                }
            }
            Text {
                visible: root.phase === "input"
                width: body.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("withdrawNotice")
                color: Theme.textSecondary
                font.pixelSize: 12
            }
            Row {
                visible: root.phase === "input"
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "withdraw-cancel"
                    filled: false
                    text: Localization.texts.t("cancel")
                    Accessible.name: text
                    onClicked: root.model.cancel()
                }
                Button {
                    objectName: "withdraw-submit"
                    enabled: !root.model.insufficient
                    text: Localization.texts.t("submitRequest")
                    Accessible.name: text
                    onClicked: root.model.submit()
                }
            }
        }
    }
}
