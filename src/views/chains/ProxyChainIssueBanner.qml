pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The chain warning strip: a broken-link icon, the title and why the chain
// carries no traffic; tappable on the home, where it opens the chain page.
// No room while there is no issue; the strip itself is made when an issue
// first shows (most runs never have one) and then kept.
Item {
    id: banner
    property bool tappable: false
    property ProxyChainIssueBannerModel model: own
    property real leftInset: 0
    property real topInset: 0
    property real rightInset: 0
    property real bottomInset: 0

    ProxyChainIssueBannerModel {
        id: own
        tappable: banner.tappable
    }

    visible: banner.model.shown
    implicitWidth: 320
    implicitHeight: banner.model.shown ? strip.height + banner.topInset + banner.bottomInset : 0

    ComponentHost {
        id: strip
        x: banner.leftInset
        y: banner.topInset
        width: banner.width - banner.leftInset - banner.rightInset
        active: banner.model.shown || strip.item !== null
        sourceComponent: stripComponent
    }

    Component {
        id: stripComponent
        Rectangle {
            objectName: "chain-issue-banner"
            height: Math.max(texts.implicitHeight + 20, 44)
            radius: 10
            color: Theme.withAlpha(Theme.danger, Theme.dark ? 0.16 : 0.08)
            border.width: 1
            border.color: Theme.withAlpha(Theme.danger, 0.35)
            Accessible.role: banner.model.tappable ? Accessible.Button : Accessible.StaticText
            Accessible.name: Localization.texts.t("chainNotActiveTitle")
            Accessible.description: banner.model.message
            Accessible.focusable: banner.model.tappable
            Accessible.onPressAction: banner.model.open()

            AppIcon {
                id: icon
                x: 12
                y: 12
                name: "link_off"
                size: 20
                color: Theme.danger
            }
            Column {
                id: texts
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.right: chevron.visible ? chevron.left : parent.right
                anchors.rightMargin: 10
                y: 10
                spacing: 2
                Text {
                    width: parent.width
                    text: Localization.texts.t("chainNotActiveTitle")
                    textFormat: Text.PlainText
                    color: Theme.danger
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "chain-issue-message"
                    width: parent.width
                    text: banner.model.message
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: 13
                    lineHeight: 1.3
                    wrapMode: Text.Wrap
                }
            }
            AppIcon {
                id: chevron
                visible: banner.model.tappable
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 20
                color: Theme.textSecondary
            }
            TapHandler {
                enabled: banner.model.tappable
                onTapped: banner.model.open()
            }
        }
    }
}
