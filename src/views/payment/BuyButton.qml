import QtQuick
import Kestivo.Ui
import Kestivo

// "Confirm purchase", or a spinner and "Processing..." while the payment
// state is busy.
Button {
    id: button
    required property PlanPurchaseModel model
    objectName: "purchase-confirm"
    height: 54
    enabled: button.model.buyEnabled
    text: button.model.processing ? Localization.texts.t("xboardProcessing")
                                  : Localization.texts.t("xboardConfirmPurchase")
    onClicked: button.model.purchase()
    BusyIndicator {
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        size: 18
        color: Theme.onPrimary
        visible: button.model.processing
        running: visible
    }
}
