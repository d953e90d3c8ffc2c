import QtQuick
import Kestivo
import Kestivo.Ui

// Where the waiting overlay is drawn: above the pages, under the dialogs.
Item {
    id: layer
    visible: PaymentWaitingManager.overlay !== null
    PaymentWaitingOverlay {
        anchors.fill: parent
        visible: layer.visible
        overlay: PaymentWaitingManager.overlay
    }
}
