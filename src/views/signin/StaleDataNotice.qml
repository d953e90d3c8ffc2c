import QtQuick
import Kestivo.Ui

// Over a page body still showing data from an earlier load after a refresh
// failed: a strip saying so, which retries when tapped. Not stale: the body
// alone.
Item {
    id: notice
    property bool stale: false
    /// Empty: the standard "showing previous data" text.
    property string message: ""
    /// The page body, given as a component.
    property Component child
    signal retry()

    Rectangle {
        id: strip
        objectName: "stale-data-notice"
        visible: notice.stale
        width: parent.width
        height: notice.stale ? stripText.implicitHeight + 16 : 0
        color: Theme.withAlpha(Theme.textSecondary, 0.08)
        Accessible.role: Accessible.Button
        Accessible.name: retryText.text
        Accessible.description: stripText.text
        Accessible.focusable: true
        Accessible.onPressAction: notice.retry()
        AppIcon {
            id: stripIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "cloud_off"
            size: 15
            color: Theme.textSecondary
        }
        Text {
            id: stripText
            anchors.left: stripIcon.right
            anchors.leftMargin: 8
            anchors.right: retryText.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: notice.message !== "" ? notice.message
                                        : SkinTexts.text("refreshFailedShowingCached", SkinTexts.revision)
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            id: retryText
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: SkinTexts.text("xboardRetry", SkinTexts.revision)
            color: Theme.primary
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        TapHandler {
            onTapped: notice.retry()
        }
    }
    ComponentHost {
        objectName: "stale-data-body"
        anchors.top: strip.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        sourceComponent: notice.child
    }
}
