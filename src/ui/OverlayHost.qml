import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The one layer above every page: the modal dialog the dialog service holds
// (over a dimmed backdrop) and the toast. Place it once around the
// window's content.
Item {
    id: host
    default property alias content: contentLayer.data

    Item {
        id: contentLayer
        anchors.fill: parent
    }
    // The dialog layer stays while a closing dialog fades out.
    readonly property bool dialogShown: DialogService.open || disappear.running

    function unloadClosedDialog() {
        if (!DialogService.open)
            dialog.source = ""
    }
    // A dialog fills the layer and draws its card as its root's children;
    // the rest of the layer is outside it.
    function onDialog(scenePoint) {
        const shown = dialog.item as Item
        if (!shown)
            return false
        const at = shown.mapFromItem(null, scenePoint)
        return shown.childAt(at.x, at.y) !== null
    }

    Rectangle {
        id: barrier
        objectName: "dialog-barrier"
        anchors.fill: parent
        visible: host.dialogShown
        opacity: dialog.opacity
        color: "#61000000"
        Accessible.name: "Dismiss"
        // Nothing beneath the dialog takes a press, also while it fades out;
        // a tap that starts and ends outside its card closes it.
        PointerShield {
            anchors.fill: parent
            onTapped: (pressedAt, releasedAt) => {
                if (DialogService.open && DialogService.dismissible && !host.onDialog(pressedAt)
                        && !host.onDialog(releasedAt))
                    DialogService.dismiss()
            }
        }
    }
    Loader {
        id: dialog
        objectName: "dialog-content"
        anchors.fill: parent
        focus: true
        // A dialog over the home wears the home's brand tint where the skin
        // gives pop-ups one; its accent pieces read BrandHomeScope.
        BrandHomeScope.popup: DialogService.overHome
        onLoaded: appear.restart()
        ParallelAnimation {
            id: appear
            NumberAnimation { target: dialog; property: "opacity"; from: 0; to: 1; duration: 150 }
            NumberAnimation {
                target: dialog
                property: "scale"
                from: 0.9
                to: 1
                duration: 150
                easing.type: Easing.OutCubic
            }
        }
        SequentialAnimation {
            id: disappear
            objectName: "dialog-disappear"
            ParallelAnimation {
                NumberAnimation { target: dialog; property: "opacity"; to: 0; duration: 75 }
                NumberAnimation { target: dialog; property: "scale"; to: 0.9; duration: 75; easing.type: Easing.InCubic }
            }
            ScriptAction { script: host.unloadClosedDialog() }
        }
    }
    // Back closes the dialog wherever the focus is (a field of the page
    // beneath may still hold it); the sheets' and pages' back shortcuts
    // stand aside while a dialog is open.
    Shortcut {
        // The linter of Qt 6.4 does not know the StandardKey enumeration.
        sequences: [StandardKey.Back, "Esc"] // qmllint disable unqualified
        enabled: DialogService.open && DialogService.dismissible && !(T.Overlay.overlay && T.Overlay.overlay.visible)
        onActivated: DialogService.dismiss()
    }
    Connections {
        target: DialogService
        function onDialogChanged() {
            if (DialogService.open) {
                disappear.stop()
                dialog.enabled = true
                dialog.setSource(DialogService.component, { "model": DialogService.model })
            } else if (dialog.item) {
                appear.stop()
                // The closed dialog takes no more input while it fades.
                dialog.enabled = false
                disappear.restart()
            } else {
                dialog.source = ""
            }
        }
    }

    // The toast cards are made with the first toast, not at start.
    Loader {
        id: toasts
        objectName: "toast-layer"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 56 + 8
        active: ToastHost.showing || toasts.status !== Loader.Null
        sourceComponent: Item {
            id: toastLayer
            property ToastCard active: first

            // Shows the host's current toast on the card not shown, letting
            // the other one leave.
            function follow() {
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

            ToastCard { id: first; anchors.horizontalCenter: parent.horizontalCenter }
            ToastCard { id: second; anchors.horizontalCenter: parent.horizontalCenter }

            Connections {
                target: ToastHost
                function onCurrentChanged() { toastLayer.follow() }
            }
            // The toast that made the layer came before its connection.
            Component.onCompleted: toastLayer.follow()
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
