import QtQuick
import Kestivo.Ui

// The sign-in form the skins share: e-mail and password with their labels,
// the options row, the error banner when there is one, the skin's submit
// button stretched to the form's width, and the register row.
Column {
    id: form
    property LoginSlots pageSlots
    /// The skin's submit button, made by the skin.
    property Item button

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
    Item {
        objectName: "login-submit"
        width: form.width
        height: form.button ? form.button.implicitHeight : 0
        children: form.button ? [form.button] : []
    }
    Binding {
        target: form.button
        property: "width"
        value: form.width
        when: form.button !== null
    }
    Item { width: 1; height: 18 }
    Loader { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.registerRow : null }
}
