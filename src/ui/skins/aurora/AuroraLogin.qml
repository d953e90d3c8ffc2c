import QtQuick
import Kestivo.Ui

// The aurora sign-in page: the glowing backdrop under a transparent bar,
// the logo in an accent ring, the heading, and the form on a card with the
// flat accent button.
LoginPageBase {
    id: page

    AuroraBackdrop {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: bar.height
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The gaps give way before the page scrolls.
        GapFit {
            id: fit
            available: scroller.height - 32
            content: body.implicitHeight
            gaps: 40 + 22 + 8 + 28 + 24 + form.gaps
        }

        Column {
            id: body
            width: Math.min(400, scroller.width - 48)
            x: (scroller.width - body.width) / 2
            y: Math.max(16, (scroller.height - body.implicitHeight) / 2)

            Item { width: 1; height: 40 * fit.share }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 84 + 12
                height: width
                SoftShadow {
                    anchors.fill: ring
                    glowRadius: 14
                    spread: 0
                    cornerRadius: ring.radius + glowRadius
                    color: Theme.withAlpha(Theme.primary, 0.25)
                }
                Rectangle {
                    id: ring
                    objectName: "aurora-logo-ring"
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.surface
                    border.width: 1.6
                    border.color: Theme.withAlpha(Theme.primary, 0.55)
                }
                ZuviCircleLogo {
                    anchors.centerIn: parent
                    size: 84
                }
            }
            Item { width: 1; height: 22 * fit.share }
            Text {
                objectName: "aurora-login-title"
                width: body.width
                text: page.pageSlots ? page.pageSlots.title : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Math.round(26 * TextScale.factor)
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 8 * fit.share }
            Text {
                width: body.width
                text: page.pageSlots ? page.pageSlots.subtitle : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Math.round(13 * TextScale.factor)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 28 * fit.share }
            Rectangle {
                objectName: "aurora-form-card"
                width: body.width
                height: form.implicitHeight + 36
                radius: 24
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                SkinLoginForm {
                    id: form
                    x: 18
                    y: 20
                    width: parent.width - 36
                    gapShare: fit.share
                    pageSlots: page.pageSlots
                    button: SkinPrimaryButton {
                        action: page.pageSlots ? page.pageSlots.loginAction : null
                        colors: [Theme.primary, Theme.primary]
                        foreground: Theme.onPrimary
                    }
                }
            }
            Item { width: 1; height: 24 * fit.share }
        }
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56

        Item {
            width: 56
            height: parent.height
            ComponentHost {
                objectName: "login-language"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: page.pageSlots ? page.pageSlots.languageSelector : null
            }
        }
        ComponentHost {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            objectName: "login-support-slot"
            ActionIconScope.color: Theme.textSecondary
            sourceComponent: page.pageSlots ? page.pageSlots.supportButton : null
        }
    }
}
