import QtQuick
import Kestivo.Ui
import Kestivo

// The home's notice strip: a megaphone, the current title leaving downwards
// and the next one sliding in from below at each change, and a close button
// while only one notice shows.
// Zero height while hidden, so a home slot can hold it unconditionally.
Item {
    id: banner
    required property NoticeBannerModel model

    readonly property color accent: banner.HomeAccentScope.accent

    visible: banner.model.shown
    implicitWidth: 320
    implicitHeight: banner.model.shown ? 40 : 0

    Component.onCompleted: banner.model.start()

    Rectangle {
        id: strip
        objectName: "notice-banner"
        anchors.fill: parent
        radius: height / 2
        color: Theme.dark ? Theme.withAlpha(banner.accent, 0.16) : Theme.withAlpha(banner.accent, 0.10)
        border.width: 1
        border.color: Theme.withAlpha(banner.accent, 0.25)

        AppIcon {
            id: megaphone
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "campaign"
            size: 20
            color: banner.accent
        }

        Item {
            id: titleArea
            objectName: "notice-banner-title"
            anchors.left: megaphone.right
            anchors.leftMargin: 8
            anchors.right: closeButton.visible ? closeButton.left : parent.right
            anchors.rightMargin: closeButton.visible ? 0 : 12
            // Inside the border, so a sliding title does not cover it.
            y: strip.border.width
            height: parent.height - 2 * strip.border.width
            clip: true
            Accessible.role: Accessible.Button
            Accessible.name: banner.model.title
            Accessible.focusable: true
            Accessible.onPressAction: titleArea.openNotices()

            function openNotices() {
                KeyboardFocus.remove(banner)
                banner.model.openNotices()
            }

            Text {
                id: title
                objectName: "notice-banner-text"
                width: parent.width
                height: parent.height
                text: banner.model.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 14
                color: Theme.textPrimary

                // A new title comes from below.
                onTextChanged: {
                    slideOut.stop()
                    title.y = title.height
                    slideIn.restart()
                }
                NumberAnimation {
                    id: slideIn
                    target: title
                    property: "y"
                    to: 0
                    duration: banner.model.slideMs
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    id: slideOut
                    target: title
                    property: "y"
                    to: title.height
                    duration: banner.model.slideMs
                    easing.type: Easing.InOutQuad
                }
                Connections {
                    target: banner.model
                    function onLeavingChanged() {
                        if (banner.model.leaving) {
                            slideIn.stop()
                            slideOut.restart()
                        } else if (!slideIn.running && title.y !== 0) {
                            // A slide-out cut short, or the same text again:
                            // the title comes back from where it is.
                            slideOut.stop()
                            slideIn.restart()
                        }
                    }
                }
            }
            TapHandler {
                onTapped: titleArea.openNotices()
            }
        }

        Item {
            id: closeButton
            objectName: "notice-banner-close"
            visible: banner.model.canClose
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            AppIcon {
                anchors.centerIn: parent
                name: "close"
                size: 16
                color: Theme.textSecondary
            }
            TapHandler {
                onTapped: banner.model.dismiss()
            }
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("close")
            Accessible.focusable: true
            Accessible.onPressAction: banner.model.dismiss()
        }
    }
}
