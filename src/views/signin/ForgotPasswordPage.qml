pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The password reset page: the e-mail and the code request, then the code
// and the new password twice, on one screen at most 400 wide.
ZuviBackground {
    id: page
    required property ForgotPasswordPageModel model
    readonly property real formWidth: Math.min(400, page.width - 48)

    component FieldLabel: Text {
        width: page.formWidth
        color: Theme.textSecondary
        font.pixelSize: 13
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }

    component Eye: Item {
        id: eye
        property bool hidden: true
        signal flipped()
        implicitWidth: 32
        implicitHeight: 32
        // A check box "Show", ticked while the password is shown.
        Accessible.role: Accessible.CheckBox
        Accessible.name: Localization.texts.t("show")
        Accessible.checkable: true
        Accessible.checked: !eye.hidden
        Accessible.focusable: true
        Accessible.onPressAction: eye.flipped()
        Accessible.onToggleAction: eye.flipped()
        AppIcon {
            anchors.centerIn: parent
            name: eye.hidden ? "visibility_off" : "visibility"
            size: 20
            color: Theme.textSecondary
        }
        TapHandler { onTapped: eye.flipped() }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form
            x: (parent.width - page.formWidth) / 2
            y: 16
            width: page.formWidth
            spacing: 10

            Item {
                objectName: "reset-back"
                width: 40
                height: 40
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("back")
                Accessible.focusable: true
                Accessible.onPressAction: page.model.back()
                AppIcon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    size: 22
                    color: Theme.textPrimary
                }
                TapHandler { onTapped: page.model.back() }
            }
            Item {
                width: form.width
                height: 74
                ZuviLogo {
                    anchors.centerIn: parent
                    size: 62
                }
            }
            Text {
                width: form.width
                textFormat: Text.PlainText
                text: page.model.resetStep ? Localization.texts.t("setNewPassword") : Localization.texts.t("resetPassword")
                color: Theme.textPrimary
                font.pixelSize: 26
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                width: form.width
                bottomPadding: 8
                text: page.model.resetStep ? page.model.sentToText : Localization.texts.t("enterEmailForResetLink")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Column {
                visible: !page.model.resetStep
                width: form.width
                spacing: 10
                FieldLabel { text: Localization.texts.t("emailAddress") }
                ZuviTextField {
                    id: email
                    objectName: "reset-email"
                    width: form.width
                    hint: Localization.texts.t("pleaseEnterEmail")
                    icon: "person_outline"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: page.model.email
                    Binding on errorText { value: page.model.emailError }
                    Connections {
                        target: email.input
                        function onTextEdited() { page.model.email = email.input.text }
                    }
                    onAccepted: page.model.sendCode()
                }
                Item { width: 1; height: 8 }
                ZuviPrimaryButton {
                    objectName: "reset-send-code"
                    width: form.width
                    label: Localization.texts.t("sendVerificationCode")
                    loading: page.model.busy
                    pressAction: function() { page.model.sendCode() }
                }
            }

            Column {
                visible: page.model.resetStep
                width: form.width
                spacing: 10
                FieldLabel { text: Localization.texts.t("verificationCode") }
                ZuviTextField {
                    id: code
                    objectName: "reset-code"
                    width: form.width
                    hint: Localization.texts.t("pleaseEnterVerificationCode")
                    icon: "verified_user"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.model.code
                    Binding on errorText { value: page.model.codeError }
                    Connections {
                        target: code.input
                        function onTextEdited() { page.model.code = code.input.text }
                    }
                }
                FieldLabel { text: Localization.texts.t("newPassword") }
                ZuviTextField {
                    id: password
                    objectName: "reset-password"
                    width: form.width
                    hint: Localization.texts.t("pleaseEnterNewPassword")
                    icon: "lock_outline"
                    obscureText: page.model.passwordHidden
                    text: page.model.password
                    Binding on errorText { value: page.model.passwordError }
                    suffix: Component {
                        Eye {
                            hidden: page.model.passwordHidden
                            onFlipped: page.model.passwordHidden = !page.model.passwordHidden
                        }
                    }
                    Connections {
                        target: password.input
                        function onTextEdited() { page.model.password = password.input.text }
                    }
                }
                FieldLabel { text: Localization.texts.t("confirmNewPassword") }
                ZuviTextField {
                    id: repeat
                    objectName: "reset-repeat"
                    width: form.width
                    hint: Localization.texts.t("pleaseConfirmNewPassword")
                    icon: "lock_outline"
                    obscureText: page.model.repeatHidden
                    text: page.model.repeat
                    Binding on errorText { value: page.model.repeatError }
                    suffix: Component {
                        Eye {
                            hidden: page.model.repeatHidden
                            onFlipped: page.model.repeatHidden = !page.model.repeatHidden
                        }
                    }
                    Connections {
                        target: repeat.input
                        function onTextEdited() { page.model.repeat = repeat.input.text }
                    }
                    onAccepted: page.model.submit()
                }
                Item { width: 1; height: 8 }
                ZuviPrimaryButton {
                    objectName: "reset-submit"
                    width: form.width
                    label: Localization.texts.t("resetPassword")
                    loading: page.model.busy
                    pressAction: function() { page.model.submit() }
                }
                Text {
                    objectName: "reset-resend"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Localization.texts.t("resendVerificationCode")
                    color: page.model.busy ? Theme.textDim : Theme.primary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("resendVerificationCode")
                    Accessible.focusable: true
                    Accessible.onPressAction: page.model.goBackToSendCode()
                    TapHandler { onTapped: page.model.goBackToSendCode() }
                }
            }

            Item { width: 1; height: 8 }
            Item {
                width: form.width
                height: loginLine.implicitHeight
                Row {
                    id: loginLine
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    Text {
                        text: Localization.texts.t("rememberPassword")
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                    Text {
                        objectName: "reset-back-to-login"
                        text: Localization.texts.t("backToLogin")
                        color: Theme.primary
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        Accessible.role: Accessible.Button
                        Accessible.name: Localization.texts.t("backToLogin")
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.close()
                        TapHandler { onTapped: page.model.close() }
                    }
                }
            }
        }
    }
}
