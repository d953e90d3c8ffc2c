import QtQuick
import Kestivo
import Kestivo.Ui

// A failed update action: why, and the browser as the way out.
Item {
    id: root
    required property UpdateErrorModel model
    readonly property string bodyText: root.model ? root.model.body : ""
    readonly property bool hasUrl: root.model ? root.model.hasUrl : false

    Rectangle {
        id: card
        objectName: "update-error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        height: column.height + 40
        radius: Theme.zuviR(16, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: Localization.texts.t("updDownloadFailed")
        TapHandler { }

        Column {
            id: column
            x: 20
            y: 20
            width: card.width - 40
            spacing: 14
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: Localization.texts.t("updDownloadFailed")
                color: Theme.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Flickable {
                width: parent.width
                height: Math.min(220, body.implicitHeight)
                contentHeight: body.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Label {
                    id: body
                    objectName: "update-error-body"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.bodyText
                    color: Theme.textSecondary
                    font.pixelSize: 14
                }
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                Button {
                    objectName: "update-open-browser"
                    visible: root.hasUrl
                    text: Localization.texts.t("updOpenInBrowser")
                    onClicked: DialogService.closeFor(root.model, "browser")
                }
                Button {
                    objectName: "update-error-later"
                    filled: false
                    text: Localization.texts.t("xboardHandleLater")
                    onClicked: DialogService.closeFor(root.model, "later")
                }
            }
        }
    }
}
