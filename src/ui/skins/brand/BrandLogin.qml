import QtQuick
import Kestivo.Ui

// The brand sign-in page: the logo and greeting on the brand field, the
// form on the sheet rising from below with its rounded top corners.
LoginPageBase {
    id: page
    readonly property bool dark: Theme.dark
    readonly property color onField: BrandLook.onField(page.dark, Theme.revision)

    // Overscrolling shows the field above and the sheet below.
    Column {
        anchors.fill: parent
        Rectangle {
            width: parent.width
            height: parent.height * 0.45
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: BrandLook.fieldStart(page.dark, Theme.revision) }
                GradientStop { position: 1; color: BrandLook.fieldEnd(page.dark, Theme.revision) }
            }
        }
        Rectangle {
            width: parent.width
            height: parent.height * 0.55
            color: BrandLook.sheet(page.dark)
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: body
            width: scroller.width

            Rectangle {
                objectName: "brand-login-header"
                width: body.width
                height: header.implicitHeight
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: BrandLook.fieldStart(page.dark, Theme.revision) }
                    GradientStop { position: 1; color: BrandLook.fieldEnd(page.dark, Theme.revision) }
                }
                Column {
                    id: header
                    width: parent.width
                    Item { width: 1; height: 36 }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 82 + 8
                        height: width
                        radius: width / 2
                        color: Theme.withAlpha("white", 0.9)
                        ZuviCircleLogo {
                            anchors.centerIn: parent
                            size: 82
                        }
                    }
                    Item { width: 1; height: 18 }
                    Text {
                        objectName: "brand-login-title"
                        x: 24
                        width: parent.width - 48
                        text: page.pageSlots ? page.pageSlots.title : ""
                        textFormat: Text.PlainText
                        color: page.onField
                        font.pixelSize: Math.round(26 * TextScale.factor)
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Item { width: 1; height: 6 }
                    Text {
                        x: 24
                        width: parent.width - 48
                        text: page.pageSlots ? page.pageSlots.subtitle : ""
                        textFormat: Text.PlainText
                        color: Theme.withAlpha(page.onField, 0.8)
                        font.pixelSize: Math.round(13 * TextScale.factor)
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Item { width: 1; height: 28 }
                }
            }
            Item {
                objectName: "brand-login-sheet"
                width: body.width
                height: Math.max(form.implicitHeight + 50, scroller.height - y)
                // Rounded on the top corners only.
                Rectangle {
                    anchors.fill: parent
                    radius: 28
                    color: BrandLook.sheet(page.dark)
                }
                Rectangle {
                    y: 28
                    width: parent.width
                    height: parent.height - 28
                    color: BrandLook.sheet(page.dark)
                }
                SkinLoginForm {
                    id: form
                    y: 26
                    width: Math.min(400, parent.width - 48)
                    x: (parent.width - width) / 2
                    pageSlots: page.pageSlots
                    button: SkinPrimaryButton {
                        action: page.pageSlots ? page.pageSlots.loginAction : null
                        colors: [BrandLook.brandPrimary(Theme.revision), BrandLook.brandSecondary(Theme.revision)]
                        foreground: BrandLook.onColor(BrandLook.brandPrimary(Theme.revision))
                    }
                }
            }
        }
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        // The bar's icons sit on the brand field.
        ActionIconScope.color: page.onField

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
            sourceComponent: page.pageSlots ? page.pageSlots.supportButton : null
        }
    }
}
