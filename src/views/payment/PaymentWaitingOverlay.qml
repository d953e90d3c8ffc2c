import QtQuick
import Kestivo
import Kestivo.Ui

// The waiting overlay: the dimmed window, and a card with the step's badge,
// title, description, progress and buttons.
Rectangle {
    id: root
    objectName: "payment-waiting-overlay"
    property PaymentWaitingOverlayState overlay: null
    readonly property bool succeeded: root.overlay ? root.overlay.succeeded : false
    readonly property bool waiting: root.overlay ? root.overlay.waiting : false
    readonly property color stepColor: root.overlay && root.overlay.stepColor.valid ? root.overlay.stepColor : Theme.primary
    color: "#80000000"
    opacity: 0
    // Each overlay shown fades in; the item itself stays for the next one.
    onOverlayChanged: if (root.overlay) fade.restart()
    Component.onCompleted: if (root.overlay) fade.start()
    NumberAnimation {
        id: fade
        target: root
        property: "opacity"
        from: 0
        to: 1
        duration: 800
        easing.type: Easing.InOutQuad
    }
    // Nothing beneath takes a press.
    PointerShield { anchors.fill: parent }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: column.height + 48
        radius: Theme.zuviR(16, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        Column {
            id: column
            x: 24
            y: 24
            width: card.width - 48
            spacing: 16

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80
                radius: 40
                color: Theme.withAlpha(root.stepColor, 0.1)
                border.width: 2
                border.color: root.stepColor
                AppIcon {
                    anchors.centerIn: parent
                    name: root.overlay ? root.overlay.icon : ""
                    size: 40
                    color: root.stepColor
                    SequentialAnimation on scale {
                        running: !root.succeeded && root.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.8; to: 1.2; duration: 1200; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.2; to: 0.8; duration: 1200; easing.type: Easing.InOutQuad }
                    }
                }
            }
            Label {
                id: title
                objectName: "payment-waiting-title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.overlay ? root.overlay.title : ""
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            Label {
                objectName: "payment-waiting-description"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.overlay ? root.overlay.description : ""
                font.pixelSize: 14
                lineHeight: 1.5
                opacity: 0.7
                color: Theme.textPrimary
            }
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.succeeded
                name: "check_circle"
                size: 48
                color: "#4CAF50"
            }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !root.succeeded
                running: !root.succeeded && root.visible
                size: 32
                stroke: 3
                color: root.stepColor
            }
            Button {
                objectName: "payment-success-confirm"
                visible: root.succeeded
                width: parent.width
                text: Localization.texts.t("xboardConfirm")
                fillColor: "#4CAF50"
                inkColor: "white"
                onClicked: if (root.overlay) root.overlay.confirmSuccess()
            }
            Row {
                visible: root.waiting
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Button {
                    objectName: "payment-cancel"
                    filled: false
                    outlined: true
                    text: Localization.texts.t("cancelPayment")
                    onClicked: if (root.overlay) root.overlay.cancelOrder()
                }
                Button {
                    objectName: "payment-i-have-paid"
                    text: Localization.texts.t("iHavePaid")
                    enabled: root.overlay ? !root.overlay.manualChecking : false
                    onClicked: if (root.overlay) root.overlay.iHavePaid()
                }
            }
        }
    }
}
