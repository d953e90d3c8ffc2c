import QtQuick
import Kestivo
import Kestivo.Ui

// Where the waiting overlay is drawn: above the pages, under the dialogs.
// The overlay is made when a payment first waits, not at start (most runs
// never show it), and then kept: each overlay shown fades in on it.
Item {
    id: layer
    visible: PaymentWaitingManager.overlay !== null
    Loader {
        id: overlay
        objectName: "payment-waiting-loader"
        anchors.fill: parent
        active: layer.visible || overlay.status !== Loader.Null
        sourceComponent: PaymentWaitingOverlay {
            visible: PaymentWaitingManager.overlay !== null
            overlay: PaymentWaitingManager.overlay
        }
    }
}
