import QtQuick
import Kestivo.Ui

// The orb sign-in page: the navy (or pale blue) gradient under a
// transparent bar, the logo in a soft brand ring, the heading, and the form
// on a translucent card with the brand gradient button.
LoginPageBase {
    id: page
    readonly property bool dark: Theme.dark
    readonly property color ink: OrbSkin.ink(page.dark)
    readonly property color brand: OrbSkin.brandPrimary(Theme.revision)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: OrbSkin.backdrop(page.dark) }
            GradientStop { position: 1; color: OrbSkin.backdropEnd(page.dark) }
        }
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
            Rectangle {
                objectName: "orb-logo-ring"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 84 + 10
                height: width
                radius: width / 2
                border.width: 1.4
                border.color: Theme.withAlpha(page.brand, 0.45)
                color: "transparent"
                ZuviGlow {
                    anchors.fill: parent
                    size: parent.width
                    color: page.brand
                    glowOpacity: 0.28
                }
                ZuviCircleLogo {
                    anchors.centerIn: parent
                    size: 84
                }
            }
            Item { width: 1; height: 22 * fit.share }
            Text {
                objectName: "orb-login-title"
                width: body.width
                text: page.pageSlots ? page.pageSlots.title : ""
                textFormat: Text.PlainText
                color: page.ink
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
                color: Theme.withAlpha(page.ink, 0.55)
                font.pixelSize: Math.round(13 * TextScale.factor)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 28 * fit.share }
            Rectangle {
                objectName: "orb-form-card"
                width: body.width
                height: form.implicitHeight + 36
                radius: 24
                color: Theme.withAlpha("white", page.dark ? 0.05 : 0.85)
                border.width: 1
                border.color: Theme.withAlpha(page.ink, page.dark ? 0.08 : 0.06)
                SkinLoginForm {
                    id: form
                    x: 18
                    y: 20
                    width: parent.width - 36
                    gapShare: fit.share
                    pageSlots: page.pageSlots
                    button: SkinPrimaryButton {
                        action: page.pageSlots ? page.pageSlots.loginAction : null
                        colors: [page.brand, OrbSkin.brandSecondary(Theme.revision)]
                        foreground: OrbSkin.onBrand(Theme.revision)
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
