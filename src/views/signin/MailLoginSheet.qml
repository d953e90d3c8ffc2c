pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The mail-link sign-in sheet: the address and "Send login email"; once
// the panel mailed the link, the pasted link and "Finish login".
Item {
    id: sheet
    required property MailLoginSheetModel model
    property int sheetType: 0
    // Read through these: the model goes before the sheet has faded out.
    readonly property bool sent: sheet.model ? sheet.model.sent : false
    readonly property bool sending: sheet.model ? sheet.model.sending : false
    readonly property bool submitting: sheet.model ? sheet.model.submitting : false
    readonly property string email: sheet.model ? sheet.model.email : ""
    readonly property string link: sheet.model ? sheet.model.link : ""

    implicitWidth: 400
    implicitHeight: body.implicitHeight + 40

    Column {
        id: body
        x: 24
        y: 12
        width: sheet.width - 48
        spacing: 14

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.textSecondary, 0.4)
        }
        Text {
            width: body.width
            text: Localization.texts.t("mailLoginTitle")
            color: Theme.textPrimary
            font.pixelSize: 20
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            width: body.width
            text: Localization.texts.t("mailLoginDesc")
            color: Theme.textSecondary
            font.pixelSize: 14
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
        XBInputField {
            id: email
            objectName: "mail-login-email"
            width: body.width
            enabled: !sheet.sent
            label: Localization.texts.t("xboardEmail")
            prefixIcon: "mail_outline"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: sheet.email
            Connections {
                target: email.input
                function onTextEdited() { sheet.model.email = email.input.text }
            }
        }
        ZuviPrimaryButton {
            objectName: "mail-login-send"
            visible: !sheet.sent
            width: body.width
            label: Localization.texts.t("mailLoginSend")
            loading: sheet.sending
            pressAction: function() { sheet.model.send() }
        }
        XBInputField {
            id: link
            objectName: "mail-login-link"
            visible: sheet.sent
            width: body.width
            label: Localization.texts.t("mailLoginPasteHint")
            prefixIcon: "link"
            text: sheet.link
            suffix: Component {
                Item {
                    id: pasteButton
                    objectName: "mail-login-paste"
                    implicitWidth: 32
                    implicitHeight: 32
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("paste")
                    Accessible.focusable: true
                    Accessible.onPressAction: sheet.model.paste()
                    AppIcon {
                        anchors.centerIn: parent
                        name: "content_paste"
                        size: 20
                        color: Theme.primary
                    }
                    TapHandler { onTapped: sheet.model.paste() }
                    HoverHandler { id: pasteHover }
                    T.ToolTip {
                        parent: pasteButton
                        visible: pasteHover.hovered
                        delay: 500
                        y: -height - 4
                        x: pasteButton.width - width
                        padding: 8
                        contentItem: Text {
                            text: Localization.texts.t("mailLoginPasteHint")
                            color: Theme.onInverseSurface
                            font.pixelSize: 12
                        }
                        background: Rectangle {
                            radius: 4
                            color: Theme.inverseSurface
                        }
                    }
                }
            }
            Connections {
                target: link.input
                function onTextEdited() { sheet.model.link = link.input.text }
            }
            onAccepted: sheet.model.submit()
        }
        ZuviPrimaryButton {
            objectName: "mail-login-submit"
            visible: sheet.sent
            width: body.width
            label: Localization.texts.t("mailLoginSubmit")
            loading: sheet.submitting
            pressAction: function() { sheet.model.submit() }
        }
        Text {
            objectName: "mail-login-again"
            visible: sheet.sent
            anchors.horizontalCenter: parent.horizontalCenter
            text: Localization.texts.t("mailLoginSend")
            color: sheet.sending ? Theme.textDim : Theme.primary
            font.pixelSize: 14
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("mailLoginSend")
            Accessible.focusable: true
            Accessible.onPressAction: sheet.model.requestAgain()
            TapHandler { onTapped: sheet.model.requestAgain() }
        }
    }
}
