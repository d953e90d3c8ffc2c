import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A page body whose first load failed: the title, the reason, Retry (a
// spinner while it runs) and Support when a support channel exists. It
// always scrolls, so a pull works even when the content is short.
Flickable {
    id: view
    required property LoadFailedModel model
    // The page is on top and its tab selected.
    property bool active: true
    onActiveChanged: view.model.setActive(view.active)
    Component.onCompleted: view.model.setActive(view.active)

    contentWidth: width
    contentHeight: Math.max(height + 1, column.implicitHeight + 48)
    boundsBehavior: Flickable.DragOverBounds

    Column {
        id: column
        width: Math.min(view.width - 48, 360)
        x: (view.width - width) / 2
        y: Math.max(24, (view.height - implicitHeight) / 2)
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.withAlpha(Theme.textSecondary, 0.12)
            AppIcon {
                anchors.centerIn: parent
                name: "cloud_off"
                size: 34
                color: Theme.textSecondary
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.model.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "load-failed-reason"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: view.model.reason
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 14
        }
        T.Button {
            id: retryButton
            objectName: "load-failed-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 40
            enabled: !view.model.retrying
            Accessible.role: Accessible.Button
            Accessible.name: SkinTexts.text("xboardRetry", SkinTexts.revision)
            onClicked: view.model.retry()
            contentItem: Item {
                Text {
                    anchors.centerIn: parent
                    visible: !view.model.retrying
                    textFormat: Text.PlainText
                    text: SkinTexts.text("xboardRetry", SkinTexts.revision)
                    color: Theme.onPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: view.model.retrying
                    size: 18
                    color: Theme.onPrimary
                }
            }
            background: Rectangle {
                radius: Theme.radiusButton
                color: retryButton.pressed ? Qt.darker(Theme.primary, 1.1) : Theme.primary
            }
        }
        T.Button {
            objectName: "load-failed-support"
            visible: view.model.supportVisible
            anchors.horizontalCenter: parent.horizontalCenter
            height: 36
            Accessible.role: Accessible.Button
            Accessible.name: SkinTexts.text("onlineSupport", SkinTexts.revision)
            onClicked: view.model.openSupport()
            contentItem: Text {
                textFormat: Text.PlainText
                text: SkinTexts.text("onlineSupport", SkinTexts.revision)
                color: Theme.primary
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
        }
    }
}
