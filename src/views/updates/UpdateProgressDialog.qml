import QtQuick
import Kestivo
import Kestivo.Ui

// The download's progress: a bar (running without a value while the size is
// unknown), "Downloading update…" with the percentage, and Cancel.
Item {
    id: root
    required property UpdateProgressModel model
    readonly property real progress: root.model ? root.model.progress : -1
    readonly property bool known: root.progress >= 0

    Rectangle {
        id: card
        objectName: "update-progress"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        height: column.height + 40
        radius: Theme.zuviR(16, Theme.revision)
        color: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
        Accessible.role: Accessible.Dialog
        Accessible.name: progressText.text
        TapHandler { }

        Column {
            id: column
            x: 20
            y: 20
            width: card.width - 40
            spacing: 16
            Rectangle {
                id: track
                width: parent.width
                height: 6
                radius: 3
                color: Theme.dark ? "#33ffffff" : "#e6e8ec"
                clip: true
                Rectangle {
                    objectName: "update-progress-bar"
                    visible: root.known
                    height: parent.height
                    width: track.width * Math.min(1, root.progress)
                    radius: 3
                    color: "#2563EB"
                }
                // Of unknown size: a piece that keeps running across.
                Rectangle {
                    visible: !root.known
                    height: parent.height
                    width: track.width / 3
                    radius: 3
                    color: "#2563EB"
                    NumberAnimation on x {
                        running: !root.known
                        loops: Animation.Infinite
                        from: -track.width / 3
                        to: track.width
                        duration: 1200
                    }
                }
            }
            Label {
                id: progressText
                objectName: "update-progress-text"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.model ? root.model.text : ""
                color: Theme.textPrimary
                font.pixelSize: 14
            }
            Button {
                objectName: "update-cancel"
                anchors.right: parent.right
                filled: false
                text: Localization.texts.t("cancel")
                onClicked: if (root.model) root.model.cancel()
            }
        }
    }
}
