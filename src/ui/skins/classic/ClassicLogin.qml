import QtQuick
import Kestivo.Ui

// The classic sign-in page: the gradient-and-glow backdrop reaching under a
// transparent bar (language selector, support button), and a centred column
// at most 400 wide of the page's own logo, heading, form, button and
// register row.
LoginPageBase {
    id: page

    Rectangle {
        anchors.fill: parent
        color: Theme.bgBottom
    }

    ZuviBackground {
        anchors.fill: parent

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
                gaps: 28 + 22 + 8 + 34 + 18 + 12 + (banner.visible ? 10 : 0) + 20 + 20 + 24
            }

            Column {
                id: body
                objectName: "classic-login-column"
                width: Math.min(400, scroller.width - 56)
                x: (scroller.width - body.width) / 2
                y: Math.max(16, (scroller.height - body.implicitHeight) / 2)

                Item { width: 1; height: 28 * fit.share }
                ComponentHost {
                    width: body.width
                    sourceComponent: page.pageSlots ? page.pageSlots.logo : null
                }
                Item { width: 1; height: 22 * fit.share }
                Text {
                    objectName: "classic-login-title"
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
                Item { width: 1; height: 34 * fit.share }
                ComponentHost { width: body.width; sourceComponent: page.pageSlots ? page.pageSlots.emailLabel : null }
                ComponentHost { width: body.width; sourceComponent: page.pageSlots ? page.pageSlots.emailField : null }
                Item { width: 1; height: 18 * fit.share }
                ComponentHost { width: body.width; sourceComponent: page.pageSlots ? page.pageSlots.passwordLabel : null }
                ComponentHost { width: body.width; sourceComponent: page.pageSlots ? page.pageSlots.passwordField : null }
                Item { width: 1; height: 12 * fit.share }
                ComponentHost {
                    objectName: "classic-login-options"
                    width: body.width
                    sourceComponent: page.pageSlots ? page.pageSlots.optionsRow : null
                }
                Item {
                    objectName: "classic-login-banner-gap"
                    width: 1
                    height: 10 * fit.share
                    visible: banner.sourceComponent !== null
                }
                ComponentHost {
                    id: banner
                    objectName: "classic-login-banner"
                    width: body.width
                    visible: banner.sourceComponent !== null
                    sourceComponent: page.pageSlots ? page.pageSlots.errorBanner : null
                }
                Item { width: 1; height: 20 * fit.share }
                ComponentHost {
                    objectName: "classic-login-button"
                    width: body.width
                    sourceComponent: page.pageSlots ? page.pageSlots.primaryButton : null
                }
                Item { width: 1; height: 20 * fit.share }
                ComponentHost { width: body.width; sourceComponent: page.pageSlots ? page.pageSlots.registerRow : null }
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
}
