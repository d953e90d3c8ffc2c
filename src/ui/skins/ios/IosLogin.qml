import QtQuick
import Kestivo.Ui

// The iOS sign-in page: a bar with the language selector and the support
// button, then the round logo, the heading and the form, centred and at
// most 400 wide.
LoginPageBase {
    id: page

    Rectangle {
        anchors.fill: parent
        color: Theme.dark ? Theme.bgTop : Theme.surface
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        // The iOS title bar draws its icons and action icons in the primary.
        ActionIconScope.color: Theme.primary

        ComponentHost {
            objectName: "login-language"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: page.pageSlots ? page.pageSlots.languageSelector : null
        }
        ComponentHost {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            objectName: "login-support-slot"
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
            gaps: 20 + 8 + 32 + 24 + form.gaps
        }

        Column {
            id: body
            width: Math.min(400, parent.width - 48)
            x: (parent.width - body.width) / 2
            y: Math.max(16, (parent.height - body.implicitHeight) / 2)

            Item {
                width: body.width
                height: 84
                ComponentHost {
                    anchors.centerIn: parent
                    sourceComponent: page.pageSlots ? page.pageSlots.logo : null
                }
            }
            Item { width: 1; height: 20 * fit.share }
            Text {
                width: body.width
                textFormat: Text.PlainText
                text: page.pageSlots ? page.pageSlots.title : ""
                color: Theme.textPrimary
                font.pixelSize: Math.round(30 * TextScale.factor)
                font.weight: Font.Bold
                font.letterSpacing: -0.6
                lineHeight: 1.2
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 8 * fit.share }
            Text {
                width: body.width
                textFormat: Text.PlainText
                text: page.pageSlots ? page.pageSlots.subtitle : ""
                color: Theme.textSecondary
                font.pixelSize: Math.round(15 * TextScale.factor)
                lineHeight: 1.4
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 32 * fit.share }
            SkinLoginForm {
                id: form
                width: body.width
                gapShare: fit.share
                pageSlots: page.pageSlots
                button: IosButton { action: page.pageSlots ? page.pageSlots.loginAction : null }
            }
            Item { width: 1; height: 24 * fit.share }
        }
    }
}
