import QtQuick
import Kestivo.Ui

// The sign-in layout for a skin without one of its own: the bar with the
// language menu and the support button, then the logo, the heading and the
// shared form with the page's own sign-in button, centred and at most 400
// wide.
LoginPageBase {
    id: layout

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        ComponentHost {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: layout.pageSlots ? layout.pageSlots.languageSelector : null
        }
        ComponentHost {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: layout.pageSlots ? layout.pageSlots.supportButton : null
        }
    }

    Flickable {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: body
            width: Math.min(400, parent.width - 48)
            x: (parent.width - body.width) / 2
            y: Math.max(16, (parent.height - body.implicitHeight) / 2)
            spacing: 8

            ComponentHost {
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: layout.pageSlots ? layout.pageSlots.logo : null
            }
            Text {
                width: body.width
                topPadding: 12
                textFormat: Text.PlainText
                text: layout.pageSlots ? layout.pageSlots.title : ""
                color: Theme.textPrimary
                font.pixelSize: 26
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                width: body.width
                bottomPadding: 24
                textFormat: Text.PlainText
                text: layout.pageSlots ? layout.pageSlots.subtitle : ""
                color: Theme.textSecondary
                font.pixelSize: 15
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            SkinLoginForm {
                width: body.width
                pageSlots: layout.pageSlots
                button: submit.item
            }
        }
    }

    ComponentHost {
        id: submit
        visible: false
        sourceComponent: layout.pageSlots ? layout.pageSlots.primaryButton : null
    }
}
