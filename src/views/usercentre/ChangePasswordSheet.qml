pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "Change Password": the current password, the new one twice, and
// "Confirm Change". Each field has its own eye.
Item {
    id: sheet
    required property ChangePasswordSheetModel model
    property int sheetType: 0
    // Read through these: the model goes before the sheet has faded out.
    readonly property bool busy: sheet.model ? sheet.model.busy : false

    implicitWidth: 400
    implicitHeight: body.implicitHeight + 40

    Column {
        id: body
        x: 24
        y: 12
        width: sheet.width - 48
        spacing: 16

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.textSecondary, 0.4)
        }
        Item {
            width: body.width
            height: Math.max(title.implicitHeight, 32)
            Text {
                id: title
                anchors.left: parent.left
                anchors.right: close.left
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.texts.t("mineChangePassword")
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Item {
                id: close
                objectName: "password-close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("close")
                Accessible.focusable: true
                Accessible.onPressAction: SheetService.close(undefined)
                AppIcon {
                    anchors.centerIn: parent
                    name: Theme.zuviIcon("close")
                    size: 22
                    color: Theme.textSecondary
                }
                TapHandler { onTapped: SheetService.close(undefined) }
            }
        }
        XBInputField {
            id: currentField
            objectName: "password-current"
            width: body.width
            label: Localization.texts.t("mineCurrentPassword")
            hint: ""
            prefixIcon: "lock_outline"
            obscureText: sheet.model ? sheet.model.hideCurrent : true
            text: sheet.model ? sheet.model.current : ""
            suffix: Component {
                Item {
                    objectName: "password-current-eye"
                    implicitWidth: 32
                    implicitHeight: 32
                    // A check box "Show", ticked while the password is shown.
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: Localization.texts.t("show")
                    Accessible.checkable: true
                    Accessible.checked: sheet.model ? !sheet.model.hideCurrent : false
                    Accessible.focusable: true
                    Accessible.onPressAction: sheet.model.hideCurrent = !sheet.model.hideCurrent
                    Accessible.onToggleAction: sheet.model.hideCurrent = !sheet.model.hideCurrent
                    AppIcon {
                        anchors.centerIn: parent
                        name: sheet.model && sheet.model.hideCurrent ? "visibility_off" : "visibility"
                        size: 20
                        color: Theme.textSecondary
                    }
                    TapHandler { onTapped: sheet.model.hideCurrent = !sheet.model.hideCurrent }
                }
            }
            Connections {
                target: currentField.input
                function onTextEdited() { sheet.model.current = currentField.input.text }
            }
        }
        XBInputField {
            id: nextField
            objectName: "password-new"
            width: body.width
            label: Localization.texts.t("mineNewPassword")
            hint: Localization.texts.t("mineNewPasswordHint")
            prefixIcon: "lock_reset"
            obscureText: sheet.model ? sheet.model.hideNext : true
            text: sheet.model ? sheet.model.next : ""
            suffix: Component {
                Item {
                    objectName: "password-new-eye"
                    implicitWidth: 32
                    implicitHeight: 32
                    // A check box "Show", ticked while the password is shown.
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: Localization.texts.t("show")
                    Accessible.checkable: true
                    Accessible.checked: sheet.model ? !sheet.model.hideNext : false
                    Accessible.focusable: true
                    Accessible.onPressAction: sheet.model.hideNext = !sheet.model.hideNext
                    Accessible.onToggleAction: sheet.model.hideNext = !sheet.model.hideNext
                    AppIcon {
                        anchors.centerIn: parent
                        name: sheet.model && sheet.model.hideNext ? "visibility_off" : "visibility"
                        size: 20
                        color: Theme.textSecondary
                    }
                    TapHandler { onTapped: sheet.model.hideNext = !sheet.model.hideNext }
                }
            }
            Connections {
                target: nextField.input
                function onTextEdited() { sheet.model.next = nextField.input.text }
            }
        }
        XBInputField {
            id: confirmField
            objectName: "password-confirm"
            width: body.width
            label: Localization.texts.t("mineConfirmNewPassword")
            hint: ""
            prefixIcon: "lock_reset"
            obscureText: sheet.model ? sheet.model.hideConfirm : true
            text: sheet.model ? sheet.model.confirm : ""
            suffix: Component {
                Item {
                    objectName: "password-confirm-eye"
                    implicitWidth: 32
                    implicitHeight: 32
                    // A check box "Show", ticked while the password is shown.
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: Localization.texts.t("show")
                    Accessible.checkable: true
                    Accessible.checked: sheet.model ? !sheet.model.hideConfirm : false
                    Accessible.focusable: true
                    Accessible.onPressAction: sheet.model.hideConfirm = !sheet.model.hideConfirm
                    Accessible.onToggleAction: sheet.model.hideConfirm = !sheet.model.hideConfirm
                    AppIcon {
                        anchors.centerIn: parent
                        name: sheet.model && sheet.model.hideConfirm ? "visibility_off" : "visibility"
                        size: 20
                        color: Theme.textSecondary
                    }
                    TapHandler { onTapped: sheet.model.hideConfirm = !sheet.model.hideConfirm }
                }
            }
            Connections {
                target: confirmField.input
                function onTextEdited() { sheet.model.confirm = confirmField.input.text }
            }
        }
        ZuviPrimaryButton {
            objectName: "password-submit"
            width: body.width
            label: Localization.texts.t("mineConfirmChange")
            loading: sheet.busy
            pressAction: function() { sheet.model.submitNow() }
        }
    }
}
