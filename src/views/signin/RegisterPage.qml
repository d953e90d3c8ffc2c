pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The registration page: a form built for the panel's guest configuration
// (a spinner until its first answer), at most 400 wide and scrolling.
XBContainer {
    id: page
    required property RegisterPageModel model
    readonly property real formWidth: Math.min(400, page.width - 48)

    Component.onCompleted: page.model.start()

    // A named type rather than an inline delegate: ids in a deferred
    // contentItem, even a delegate's, make the linter warn.
    component SuffixEntry: Rectangle {
        id: suffixEntry
        required property string modelData
        required property int index
        objectName: "register-suffix-" + suffixEntry.index
        width: suffixMenu.width - 8
        height: 40
        radius: 8
        color: suffixEntry.index === page.model.suffixIndex
               ? Theme.withAlpha(Theme.primary, 0.1) : "transparent"
        Accessible.role: Accessible.ListItem
        Accessible.name: suffixEntry.modelData
        Accessible.selectable: true
        Accessible.selected: suffixEntry.index === page.model.suffixIndex
        Accessible.focusable: true
        Accessible.onPressAction: suffixEntry.choose()
        function choose() {
            page.model.suffixIndex = suffixEntry.index
            suffixMenu.close()
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: suffixEntry.modelData
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        TapHandler {
            onTapped: suffixEntry.choose()
        }
    }

    BusyIndicator {
        objectName: "register-config-spinner"
        anchors.centerIn: parent
        visible: page.model.configLoading
        running: page.model.configLoading
        size: 28
        stroke: 3
        color: Theme.primary
    }

    Flickable {
        anchors.fill: parent
        visible: !page.model.configLoading
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form
            x: (parent.width - page.formWidth) / 2
            y: 16
            width: page.formWidth
            spacing: 16

            Item {
                width: form.width
                height: 44
                Item {
                    id: back
                    objectName: "register-back"
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("back")
                    Accessible.focusable: true
                    Accessible.onPressAction: page.model.close()
                    AppIcon {
                        anchors.centerIn: parent
                        name: "arrow_back"
                        size: 22
                        color: Theme.textPrimary
                    }
                    TapHandler { onTapped: page.model.close() }
                }
                Text {
                    anchors.left: back.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("createAccount")
                    color: Theme.textPrimary
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
            }

            Text {
                width: form.width
                text: Localization.texts.t("fillInfoToRegister")
                color: Theme.textSecondary
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }

            XBInputField {
                id: wholeEmail
                objectName: "register-email"
                visible: page.model.suffixes.length === 0
                width: form.width
                label: Localization.texts.t("emailAddress")
                hint: Localization.texts.t("pleaseEnterYourEmailAddress")
                prefixIcon: "mail_outline"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: page.model.email
                Binding on errorText { value: page.model.emailError }
                Connections {
                    target: wholeEmail.input
                    function onTextEdited() { page.model.email = wholeEmail.input.text }
                }
            }

            Row {
                id: suffixRow
                visible: page.model.suffixes.length > 0
                width: form.width
                spacing: 6
                readonly property real share: (form.width - at.width - 2 * suffixRow.spacing) / 9
                // The name part's input box: the "@" and the suffix box line up with it.
                readonly property Item fieldBox: namePart.input.parent

                XBInputField {
                    id: namePart
                    objectName: "register-name-part"
                    width: suffixRow.share * 5
                    label: Localization.texts.t("emailAddress")
                    hint: Localization.texts.t("pleaseEnterEmailPrefix")
                    prefixIcon: "mail_outline"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: page.model.namePart
                    Binding on errorText { value: page.model.emailError }
                    Connections {
                        target: namePart.input
                        function onTextEdited() { page.model.namePart = namePart.input.text }
                    }
                }
                Text {
                    id: at
                    y: suffixRow.fieldBox.y + (suffixRow.fieldBox.height - at.height) / 2
                    text: "@"
                    color: Theme.textSecondary
                    font.pixelSize: 18
                }
                Item {
                    id: suffixBox
                    objectName: "register-suffix"
                    width: suffixRow.share * 4
                    height: suffixRow.fieldBox.y + suffixRow.fieldBox.height
                    Rectangle {
                        y: suffixRow.fieldBox.y
                        width: parent.width
                        height: suffixRow.fieldBox.height
                        radius: Theme.zuviR(14, Theme.revision)
                        color: Theme.dark ? Theme.surfaceAlt : Theme.zuviTone("#f5f7fa", Theme.revision)
                        border.width: 1
                        border.color: Theme.dark ? Theme.border : Theme.zuviTone("#e0e5ec", Theme.revision)
                        Accessible.role: Accessible.ComboBox
                        Accessible.name: suffixText.text
                        Accessible.focusable: true
                        Accessible.onPressAction: suffixMenu.open()
                        Text {
                            id: suffixText
                            objectName: "register-suffix-text"
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.right: chevron.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.model.suffixes.length === 0 ? ""
                                  : page.model.suffixes[Math.max(0, page.model.suffixIndex)]
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.pixelSize: 15
                            elide: Text.ElideRight
                        }
                        AppIcon {
                            id: chevron
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            name: "expand_more"
                            size: 20
                            color: Theme.textSecondary
                        }
                        TapHandler { onTapped: suffixMenu.open() }
                    }
                    T.Popup {
                        id: suffixMenu
                        // Open, it holds the keyboard focus, so Esc reaches it.
                        focus: true
                        y: suffixBox.height + 2
                        width: suffixBox.width
                        padding: 4
                        // A bare template popup takes no height from its
                        // content: without one the card had none and the
                        // entries stood on the page.
                        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                                 implicitContentHeight + topPadding + bottomPadding)
                        // A tap beside the menu closes it and reaches nothing
                        // beneath (see PopupShield).
                        modal: true
                        dim: true
                        T.Overlay.modal: Item {}
                        contentItem: Column {
                            Repeater {
                                model: page.model.suffixes
                                delegate: SuffixEntry {}
                            }
                        }
                        background: Rectangle {
                            objectName: "register-suffix-surface"
                            radius: 10
                            color: Theme.surface
                            border.width: 1
                            border.color: Theme.border
                            PopupShield {}
                        }
                    }
                }
            }

            XBInputField {
                id: password
                objectName: "register-password"
                width: form.width
                label: Localization.texts.t("password")
                hint: Localization.texts.t("pleaseEnterAtLeast8CharsPassword")
                prefixIcon: "lock_outline"
                obscureText: !page.model.passwordVisible
                text: page.model.password
                Binding on errorText { value: page.model.passwordError }
                suffix: Component {
                    Item {
                        implicitWidth: 32
                        implicitHeight: 32
                        // A check box "Show", ticked while the password is shown.
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: Localization.texts.t("show")
                        Accessible.checkable: true
                        Accessible.checked: page.model.passwordVisible
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.passwordVisible = !page.model.passwordVisible
                        Accessible.onToggleAction: page.model.passwordVisible = !page.model.passwordVisible
                        AppIcon {
                            anchors.centerIn: parent
                            name: page.model.passwordVisible ? "visibility" : "visibility_off"
                            size: 20
                            color: Theme.textSecondary
                        }
                        TapHandler { onTapped: page.model.passwordVisible = !page.model.passwordVisible }
                    }
                }
                Connections {
                    target: password.input
                    function onTextEdited() { page.model.password = password.input.text }
                }
            }

            XBInputField {
                id: repeat
                objectName: "register-repeat"
                width: form.width
                label: Localization.texts.t("confirmNewPassword")
                hint: Localization.texts.t("pleaseReEnterPassword")
                prefixIcon: "lock_outline"
                obscureText: !page.model.repeatVisible
                text: page.model.repeat
                Binding on errorText { value: page.model.repeatError }
                suffix: Component {
                    Item {
                        implicitWidth: 32
                        implicitHeight: 32
                        // A check box "Show", ticked while the password is shown.
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: Localization.texts.t("show")
                        Accessible.checkable: true
                        Accessible.checked: page.model.repeatVisible
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.repeatVisible = !page.model.repeatVisible
                        Accessible.onToggleAction: page.model.repeatVisible = !page.model.repeatVisible
                        AppIcon {
                            anchors.centerIn: parent
                            name: page.model.repeatVisible ? "visibility" : "visibility_off"
                            size: 20
                            color: Theme.textSecondary
                        }
                        TapHandler { onTapped: page.model.repeatVisible = !page.model.repeatVisible }
                    }
                }
                Connections {
                    target: repeat.input
                    function onTextEdited() { page.model.repeat = repeat.input.text }
                }
            }

            XBInputField {
                id: code
                objectName: "register-code"
                visible: page.model.emailVerify
                width: form.width
                label: Localization.texts.t("emailVerificationCode")
                hint: Localization.texts.t("pleaseEnterEmailVerificationCode")
                prefixIcon: "verified_user"
                inputMethodHints: Qt.ImhDigitsOnly
                text: page.model.code
                Binding on errorText { value: page.model.codeError }
                suffix: Component {
                    Item {
                        implicitWidth: page.model.sending ? 32 : sendText.implicitWidth + 12
                        implicitHeight: 32
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: page.model.sending
                            running: page.model.sending
                            size: 16
                            color: Theme.primary
                        }
                        Text {
                            id: sendText
                            objectName: "register-send-code"
                            anchors.centerIn: parent
                            visible: !page.model.sending
                            text: Localization.texts.t("sendVerificationCode")
                            color: Theme.primary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Button
                            Accessible.name: Localization.texts.t("sendVerificationCode")
                            Accessible.focusable: true
                            Accessible.onPressAction: page.model.sendCode()
                            TapHandler { onTapped: page.model.sendCode() }
                        }
                    }
                }
                Connections {
                    target: code.input
                    function onTextEdited() { page.model.code = code.input.text }
                }
            }

            XBInputField {
                id: invite
                objectName: "register-invite"
                width: form.width
                enabled: !page.model.inviteFixed
                label: page.model.inviteForce ? Localization.texts.t("xboardInviteCode") + " *"
                                              : Localization.texts.t("inviteCodeOptional")
                hint: Localization.texts.t("pleaseEnterInviteCode")
                prefixIcon: "card_giftcard"
                text: page.model.invite
                Connections {
                    target: invite.input
                    function onTextEdited() { page.model.invite = invite.input.text }
                }
            }

            ZuviPrimaryButton {
                objectName: "register-submit"
                width: form.width
                label: Localization.texts.t("registerAccount")
                loading: page.model.busy
                pressAction: function() { page.model.submit() }
            }

            Item {
                width: form.width
                height: loginLine.implicitHeight
                Row {
                    id: loginLine
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    Text {
                        text: Localization.texts.t("alreadyHaveAccount")
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                    Text {
                        objectName: "register-login-now"
                        text: Localization.texts.t("loginNow")
                        color: Theme.primary
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        Accessible.role: Accessible.Button
                        Accessible.name: Localization.texts.t("loginNow")
                        Accessible.focusable: true
                        Accessible.onPressAction: page.model.close()
                        TapHandler { onTapped: page.model.close() }
                    }
                }
            }
        }
    }
}
