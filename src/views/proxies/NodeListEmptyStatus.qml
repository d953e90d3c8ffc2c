import QtQuick
import Kestivo.Ui
import Kestivo

// In place of an empty list of proxy groups: a spinner while a subscription
// import runs, the failure with its Retry when the last import failed, or
// the empty-state text. Centred, one item above the other.
Item {
    id: root
    required property NodeListEmptyStatusModel model
    readonly property string status: root.model.status

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 360)
        spacing: 12

        BusyIndicator {
            objectName: "nodeListLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.status === "loading"
            running: visible
            size: 24
            stroke: 2
            color: Theme.primary
        }
        Text {
            width: parent.width
            visible: root.status === "loading"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Localization.texts.t("xboardImportingSubscription")
            color: Theme.textSecondary
            font.pixelSize: 14
        }

        NullStatus {
            objectName: "nodeListEmpty"
            width: parent.width
            visible: root.status === "empty"
            text: Localization.texts.t("nullTip", [Localization.texts.t("proxies")])
        }

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.status === "loadFailed"
            name: "error_outline"
            size: 40
            color: Theme.danger
        }
        Text {
            objectName: "nodeListFailed"
            width: parent.width
            visible: root.status === "loadFailed"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Localization.texts.t("nodeLoadFailed")
            color: Theme.textPrimary
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Button {
            objectName: "nodeLoadRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.status === "loadFailed"
            height: 40
            leftPadding: 20
            rightPadding: 24
            fillColor: Theme.withAlpha(Theme.primary, Theme.dark ? 0.24 : 0.12)
            inkColor: Theme.primary
            iconName: "refresh"
            iconSize: 18
            text: Localization.texts.t("retry")
            onClicked: root.model.retry()
        }
    }
}
