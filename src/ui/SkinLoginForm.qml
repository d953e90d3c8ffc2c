import QtQuick
import Kestivo.Ui

// The sign-in form the skins share: e-mail and password with their labels,
// the options row, the error banner when there is one, the skin's submit
// button stretched to the form's width, and the register row.
Column {
    id: form
    property LoginSlots pageSlots
    property Component button

    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.emailLabel : null }
    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.emailField : null }
    Item { width: 1; height: 16 }
    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.passwordLabel : null }
    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.passwordField : null }
    Item { width: 1; height: 10 }
    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.optionsRow : null }
    Item {
        width: 1
        height: 10
        visible: banner.sourceComponent !== null
    }
    Loader {
        id: banner
        width: form.width
        visible: banner.sourceComponent !== null
        sourceComponent: form.pageSlots ? form.pageSlots.errorBanner : null
    }
    Item { width: 1; height: 18 }
    Loader { objectName: "login-submit"; width: form.width; sourceComponent: form.button }
    Item { width: 1; height: 18 }
    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.registerRow : null }
}
