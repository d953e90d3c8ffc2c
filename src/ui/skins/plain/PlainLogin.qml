import QtQuick
import Kestivo.Ui

// The plain sign-in page: a bar with the language selector and the support
// button on the card colour, then the logo, heading and form aligned to the
// start of a centred column at most 400 wide.
LoginPageBase {
    id: page

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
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

    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The gaps give way before the page scrolls.
        GapFit {
            id: fit
            available: scroller.height - 32
            content: body.implicitHeight
            gaps: 24 + 8 + 32 + 24 + form.gaps
        }

        Column {
            id: body
            width: Math.min(400, scroller.width - 48)
            x: (scroller.width - body.width) / 2
            y: Math.max(16, (scroller.height - body.implicitHeight) / 2)

            Item {
                width: 66
                height: 66
                ComponentHost {
                    anchors.centerIn: parent
                    sourceComponent: page.pageSlots ? page.pageSlots.logo : null
                }
            }
            Item { width: 1; height: 24 * fit.share }
            Text {
                objectName: "plain-login-title"
                width: body.width
                text: page.pageSlots ? page.pageSlots.title : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Math.round(28 * TextScale.factor)
                font.weight: Font.DemiBold
                lineHeight: 1.25
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 8 * fit.share }
            Text {
                width: body.width
                text: page.pageSlots ? page.pageSlots.subtitle : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Math.round(14 * TextScale.factor)
                lineHeight: 1.5
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 32 * fit.share }
            SkinLoginForm {
                id: form
                width: body.width
                gapShare: fit.share
                pageSlots: page.pageSlots
                button: PlainButton { action: page.pageSlots ? page.pageSlots.loginAction : null }
            }
            Item { width: 1; height: 24 * fit.share }
        }
    }
}
