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
    /// The share of their full size the form's gaps take (less on a short
    /// page, along with the page's own gaps).
    property real gapShare: 1
    /// The form's gaps at their full size.
    readonly property real gaps: 16 + 10 + (banner.visible ? 10 : 0) + 18 + 18

    ComponentHost { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.emailLabel : null }
    ComponentHost { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.emailField : null }
    Item { width: 1; height: 16 * form.gapShare }
    ComponentHost { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.passwordLabel : null }
    ComponentHost { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.passwordField : null }
    Item { width: 1; height: 10 * form.gapShare }
    ComponentHost { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.optionsRow : null }
    Item {
        width: 1
        height: 10 * form.gapShare
        visible: banner.sourceComponent !== null
    }
    ComponentHost {
        id: banner
        width: form.width
        visible: banner.sourceComponent !== null
        sourceComponent: form.pageSlots ? form.pageSlots.errorBanner : null
    }
    Item { width: 1; height: 18 * form.gapShare }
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
    Item { width: 1; height: 18 * form.gapShare }
    ComponentHost { width: form.width; sourceComponent: form.pageSlots ? form.pageSlots.registerRow : null }
}
