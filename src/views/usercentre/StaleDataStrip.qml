import QtQuick
import Kestivo.Ui
import Kestivo

// "Refresh failed, showing previous data" with "Retry", above data a reload
// could not renew.
Rectangle {
    id: strip
    property string namePrefix: ""
    signal retry()

    height: visible ? 40 : 0
    radius: 8
    color: Theme.withAlpha("#F59E0B", 0.14)
    Text {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: retryButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        text: Localization.texts.t("refreshFailedShowingCached")
        font.pixelSize: 13
        color: Theme.textPrimary
    }
    Button {
        id: retryButton
        objectName: strip.namePrefix + "-stale-retry"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        filled: false
        text: Localization.texts.t("retry")
        onClicked: strip.retry()
    }
}
