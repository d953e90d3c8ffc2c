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

                // How far below its place the title is, in heights; past
                // hiddenTravel its letters are wholly below the clip (the
                // line's own box reaches further down, but draws nothing
                // there). A slide runs only over the stretch in which each
                // frame moves letters that show, on the one curve of the
                // whole slide: it starts a pixel into its way, as the first
                // frame of an animation shows where it starts and the curve
                // moves by less than a pixel a frame at its ends, and the
                // slide-in ends a pixel short and then settles at once.
                property bool outward: false
                property real phase: 1
                // The model's slideEase, written out: this runs at every
                // frame of a slide, and compiled arithmetic costs a fraction
                // of a call into C++.
                readonly property real eased: phase <= 0 ? 0 : phase >= 1 ? 1
                                            : phase < 0.5 ? 2 * phase * phase : 1 - 2 * (1 - phase) * (1 - phase)
                readonly property real travel: outward ? eased : 1 - eased
                readonly property real pixel: height > 0 ? 1 / height : 1
                readonly property real hiddenTravel: hiddenTravelOf(text, baselineOffset, height)
                y: height * travel

                // Read afresh where a new title starts: the binding above may
                // still hold the last title's when its text changes.
                function hiddenTravelOf(shown, baseline, tall) {
                    if (tall <= 0)
                        return 1
                    // From the top of the item to the top of the letters.
                    const inkTop = baseline + metrics.tightBoundingRect(shown).y
                    return Math.max(1 / tall, Math.min(1, (tall - inkTop) / tall))
                }

                FontMetrics {
                    id: metrics
                    font: title.font
                }

                function slideInFrom(from) {
                    slideOut.stop()
                    const hidden = hiddenTravelOf(text, baselineOffset, height)
                    const start = banner.model.slideProgressAt(1 - Math.min(from, hidden - pixel))
                    const end = Math.max(start, banner.model.slideProgressAt(1 - pixel))
                    title.outward = false
                    slideIn.from = start
                    slideIn.to = end
                    slideIn.duration = Math.round(banner.model.slideMs * (end - start))
                    slideIn.restart()
                }
                function slideOutFromHere() {
                    slideIn.stop()
                    const start = banner.model.slideProgressAt(Math.max(title.travel, pixel))
                    const end = banner.model.slideProgressAt(hiddenTravelOf(text, baselineOffset, height))
                    title.outward = true
                    slideOut.from = start
                    slideOut.to = Math.max(start, end)
                    slideOut.duration = Math.round(banner.model.slideMs * Math.max(0, end - start))
                    slideOut.restart()
                }

                // A new title comes from below.
                onTextChanged: slideInFrom(1)
                NumberAnimation {
                    id: slideIn
                    objectName: "notice-banner-slide-in"
                    target: title
                    property: "phase"
                    onFinished: title.phase = 1
                }
                NumberAnimation {
                    id: slideOut
                    objectName: "notice-banner-slide-out"
                    target: title
                    property: "phase"
                }
                Connections {
                    target: banner.model
                    function onLeavingChanged() {
                        if (banner.model.leaving)
                            title.slideOutFromHere()
                        else if (!slideIn.running && title.travel !== 0)
                            // A slide-out cut short, or the same text again:
                            // the title comes back from where it is.
                            title.slideInFrom(title.travel)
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
