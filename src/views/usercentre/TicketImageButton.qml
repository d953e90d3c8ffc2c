import QtQuick
import QtQuick.Dialogs
import Kestivo.Ui
import Kestivo

// The image control of the ticket views: a spinner while a picture goes to
// the image host, else the image button; absent without an image-host key.
// It owns the file dialog the pick opens.
Item {
    id: control
    // Null while the sheet holding it fades out after its model went.
    required property TicketImageAttach attach
    readonly property bool uploading: control.attach !== null && control.attach.uploading
    property string namePrefix: ""
    property int spinnerSize: 22

    visible: control.attach !== null && control.attach.available
    width: visible ? 40 : 0
    height: 40

    BusyIndicator {
        anchors.centerIn: parent
        visible: control.uploading
        size: control.spinnerSize
        color: Theme.primary
    }
    Item {
        objectName: control.namePrefix + "-upload"
        anchors.fill: parent
        visible: !control.uploading
        Accessible.role: Accessible.Button
        Accessible.name: Localization.texts.t("uploadImage")
        Accessible.focusable: true
        Accessible.onPressAction: control.attach.start()
        AppIcon {
            anchors.centerIn: parent
            name: Theme.zuviIcon("image")
            size: 22
            color: Theme.primary
        }
        TapHandler { onTapped: control.attach.start() }
    }

    FileDialog {
        id: dialog
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)"]
        onAccepted: control.attach.picked(dialog.selectedFile)
        onRejected: control.attach.pickCancelled()
    }
    Connections {
        target: control.attach
        function onPickRequested() { dialog.open() }
    }
}
