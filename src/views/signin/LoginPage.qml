pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The sign-in page: it makes its pieces (inputs, links, banner, button) over
// its view model and hands them to the skin's sign-in layout, which arranges
// them.
XBContainer {
    id: page
    required property LoginPageModel model
    readonly property color accent: Theme.dark ? page.model.accentDark : page.model.accentLight

    Component.onCompleted: page.model.start()

    LoginAction {
        id: signIn
        label: page.model.buttonLabel
        loading: page.model.loading
        pressable: page.model.buttonEnabled
        onPressed: page.model.submit()
    }

    LoginSlots {
        id: loginSlots
        title: page.model.title
        subtitle: page.model.subtitle
        loginAction: signIn
        languageSelector: languageComponent
        supportButton: page.model.supportVisible ? supportComponent : null
        logo: logoComponent
        emailLabel: emailLabelComponent
        emailField: emailComponent
        passwordLabel: passwordLabelComponent
        passwordField: passwordComponent
        optionsRow: optionsComponent
        errorBanner: page.model.bannerKind !== "none" ? bannerComponent : null
        primaryButton: buttonComponent
        registerRow: registerComponent
    }

    Loader {
        id: layout
        objectName: "login-layout"
        anchors.fill: parent
        source: page.model.skinLayout
    }
    Binding {
        target: layout.item
        property: "pageSlots"
        value: loginSlots
        when: layout.item !== null
    }

    Component {
        id: languageComponent
        LanguageSelector { model: page.model.languages }
    }

    Component {
        id: supportComponent
        Item {
            id: support
            objectName: "login-support"
            implicitWidth: 40
            implicitHeight: 40
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("onlineSupport")
            Accessible.focusable: true
            Accessible.onPressAction: page.model.openSupport()
            AppIcon {
                anchors.centerIn: parent
                name: "support_agent"
                size: 22
                // The skin's title bar decides the colour of its icons.
                color: support.ActionIconScope.color
            }
            TapHandler { onTapped: page.model.openSupport() }
            HoverHandler { id: supportHover }
            T.ToolTip {
                parent: support
                visible: supportHover.hovered
                delay: 500
                y: support.height + 4
                x: support.width - width
                padding: 8
                contentItem: Text {
                    text: Localization.texts.t("onlineSupport")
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

    Component {
        id: logoComponent
        ZuviLogo { size: 66 }
    }

    Component {
        id: emailLabelComponent
        Text {
            text: Localization.texts.t("xboardEmail")
            color: Theme.textSecondary
            font.pixelSize: 13
            bottomPadding: 6
            elide: Text.ElideRight
        }
    }

    Component {
        id: passwordLabelComponent
        Text {
            text: Localization.texts.t("xboardPassword")
            color: Theme.textSecondary
            font.pixelSize: 13
            bottomPadding: 6
            elide: Text.ElideRight
        }
    }

    Component {
        id: emailComponent
        ZuviTextField {
            id: emailField
            objectName: "login-email"
            hint: Localization.texts.t("xboardEmail")
            icon: "person_outline"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: page.model.email
            // The field clears its own error as it is edited; the model's
            // next verdict is applied over that.
            Binding on errorText { value: page.model.emailError }
            Connections {
                target: emailField.input
                function onTextEdited() { page.model.email = emailField.input.text }
            }
            onAccepted: page.model.submit()
        }
    }

    Component {
        id: passwordComponent
        ZuviTextField {
            id: passwordField
            objectName: "login-password"
            hint: Localization.texts.t("xboardPassword")
            icon: "lock_outline"
            obscureText: !page.model.passwordVisible
            text: page.model.password
            Binding on errorText { value: page.model.passwordError }
            suffix: Component {
                Item {
                    objectName: "login-password-eye"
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
                target: passwordField.input
                function onTextEdited() { page.model.password = passwordField.input.text }
            }
            onAccepted: page.model.submit()
        }
    }

    Component {
        id: optionsComponent
        Item {
            id: options
            // Both ends of one line while they fit; the links wrap below
            // the tick box when narrow.
            readonly property bool wraps: remember.implicitWidth + links.implicitWidth + 12 > options.width
            implicitHeight: options.wraps ? remember.height + links.height + 4 : Math.max(remember.height, links.height)

            Item {
                id: remember
                objectName: "login-remember"
                width: Math.min(remember.implicitWidth, options.width)
                implicitWidth: tick.width + 8 + rememberText.implicitWidth
                height: 32
                Accessible.role: Accessible.CheckBox
                Accessible.name: rememberText.text
                Accessible.checkable: true
                Accessible.checked: page.model.remember
                Accessible.focusable: true
                Accessible.onPressAction: page.model.remember = !page.model.remember
                Accessible.onToggleAction: page.model.remember = !page.model.remember
                Rectangle {
                    id: tick
                    objectName: "login-remember-box"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 5
                    color: page.model.remember ? page.accent : "transparent"
                    border.width: page.model.remember ? 0 : 1.5
                    border.color: Theme.textSecondary
                    AppIcon {
                        anchors.centerIn: parent
                        visible: page.model.remember
                        name: "check"
                        size: 16
                        color: Theme.onPrimary
                    }
                }
                Text {
                    id: rememberText
                    anchors.left: tick.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("xboardRememberPassword")
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                TapHandler { onTapped: page.model.remember = !page.model.remember }
            }

            Row {
                id: links
                x: options.wraps ? Math.max(0, options.width - links.width) : options.width - links.width
                y: options.wraps ? remember.height + 4 : 0
                height: 32
                spacing: 16
                Text {
                    objectName: "login-mail-link"
                    visible: page.model.mailLoginVisible
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("mailLoginEntry")
                    color: page.accent
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("mailLoginEntry")
                    Accessible.focusable: true
                    Accessible.onPressAction: page.model.openMailLogin(page.width)
                    TapHandler { onTapped: page.model.openMailLogin(page.width) }
                }
                Text {
                    objectName: "login-forgot-link"
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("xboardForgotPassword")
                    color: page.accent
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("xboardForgotPassword")
                    Accessible.focusable: true
                    Accessible.onPressAction: page.model.openForgotPassword()
                    TapHandler { onTapped: page.model.openForgotPassword() }
                }
            }
        }
    }

    Component {
        id: bannerComponent
        Rectangle {
            objectName: "login-banner"
            implicitHeight: Math.max(bannerText.implicitHeight, 32) + 24
            radius: 12
            color: Theme.withAlpha(Theme.warning, Theme.dark ? 0.14 : 0.1)
            border.width: 1
            border.color: Theme.withAlpha(Theme.warning, 0.35)

            Rectangle {
                id: bannerIcon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 16
                color: Theme.withAlpha(Theme.warning, 0.18)
                AppIcon {
                    anchors.centerIn: parent
                    name: "wifi_off"
                    size: 18
                    color: Theme.warning
                }
            }
            Text {
                id: bannerText
                objectName: page.model.bannerKind === "unreadable" ? "config-unreadable-text" : "init-fail-text"
                anchors.left: bannerIcon.right
                anchors.leftMargin: 10
                anchors.right: retry.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: page.model.bannerText
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 13
                lineHeight: 1.25
                wrapMode: Text.Wrap
            }
            Rectangle {
                id: retry
                objectName: "login-banner-retry"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: retryText.implicitWidth + 20
                height: 26
                radius: 13
                color: Theme.withAlpha(Theme.warning, 0.2)
                Accessible.role: Accessible.Button
                Accessible.name: retryText.text
                Accessible.focusable: true
                Accessible.onPressAction: page.model.retry()
                Text {
                    id: retryText
                    anchors.centerIn: parent
                    text: Localization.texts.t("xboardRetry")
                    color: Theme.textPrimary
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                TapHandler { onTapped: page.model.retry() }
            }
        }
    }

    Component {
        id: buttonComponent
        ZuviPrimaryButton {
            label: page.model.buttonLabel
            loading: page.model.loading
            iconName: "chevron_right"
            pressAction: page.model.buttonEnabled ? function() { page.model.submit() } : null
        }
    }

    Component {
        id: registerComponent
        Item {
            implicitHeight: registerLine.implicitHeight
            Row {
                id: registerLine
                anchors.horizontalCenter: parent.horizontalCenter
                Text {
                    text: Localization.texts.t("noAccountYet")
                    color: Theme.textSecondary
                    font.pixelSize: 14
                }
                Text {
                    objectName: "login-register-link"
                    text: Localization.texts.t("xboardRegister")
                    color: page.accent
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("xboardRegister")
                    Accessible.focusable: true
                    Accessible.onPressAction: page.model.openRegister()
                    TapHandler { onTapped: page.model.openRegister() }
                }
            }
        }
    }
}
