import QtQuick
import Qt5Compat.GraphicalEffects
import Kestivo.Ui

// The one layer above every page: the modal dialog the dialog service holds
// (over a dimmed, blurred backdrop) and the toast. Place it once around the
// window's content.
Item {
    id: host
    default property alias content: contentLayer.data

    Item {
        id: contentLayer
        anchors.fill: parent
    }
    FastBlur {
        anchors.fill: contentLayer
        source: contentLayer
        radius: 16
        visible: DialogService.open
    }
    Rectangle {
        id: barrier
        objectName: "dialog-barrier"
        anchors.fill: parent
        visible: DialogService.open
        color: "#61000000"
        Accessible.name: "Dismiss"
        TapHandler {
            onTapped: if (DialogService.dismissible) DialogService.dismiss()
        }
    }
    Loader {
        id: dialog
        objectName: "dialog-content"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: if (DialogService.dismissible) DialogService.dismiss()
        onLoaded: appear.restart()
        ParallelAnimation {
            id: appear
            NumberAnimation { target: dialog.item; property: "opacity"; from: 0; to: 1; duration: 150 }
            NumberAnimation {
                target: dialog.item
                property: "scale"
                from: 0.9
                to: 1
                duration: 150
                easing.type: Easing.OutCubic
            }
        }
    }
    Connections {
        target: DialogService
        function onDialogChanged() {
            if (DialogService.open)
                dialog.setSource(DialogService.component, { "model": DialogService.model })
            else
                dialog.source = ""
        }
    }

    Item {
        id: toastLayer
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 56 + 8
        property ToastCard active: first

        ToastCard { id: first; anchors.horizontalCenter: parent.horizontalCenter }
        ToastCard { id: second; anchors.horizontalCenter: parent.horizontalCenter }

        Connections {
            target: ToastHost
            function onCurrentChanged() {
                const shown = toastLayer.active
                if (!ToastHost.showing) {
                    shown.leave()
                    return
                }
                if (shown.visible && shown.sequence === ToastHost.sequence)
                    return
                shown.leave()
                const next = shown === first ? second : first
                toastLayer.active = next
                next.enter(ToastHost.text, ToastHost.kind, ToastHost.sequence)
            }
        }
    }

    Component.onCompleted: {
        ToastHost.attach()
        DialogService.attach()
    }
    Component.onDestruction: {
        DialogService.detach()
        ToastHost.detach()
    }
}
