import QtQuick
import Kestivo.Ui
import Kestivo

// Composes one rule line: the type, its payload, its target and, for the
// types that take them, the source and no-resolve flags.
Item {
    id: root
    required property AddRuleDialogModel model

    CommonDialog {
        anchors.centerIn: parent
        title: Localization.texts.t("addRule")
        viewWidth: root.width
        viewHeight: root.height
        Column {
            width: parent.width
            spacing: 16
            Button {
                objectName: "rule-type"
                filled: false
                fillColor: Theme.withAlpha(Theme.primary, 0.12)
                text: root.model.typeName
                onClicked: root.model.pickType()
            }
            OutlinedField {
                objectName: "rule-content"
                visible: root.model.hasContent
                width: parent.width
                label: Localization.texts.t("content")
                text: root.model.content
                errorText: root.model.contentError
                onTextChanged: root.model.content = text
            }
            ChoiceField {
                objectName: "rule-provider"
                visible: root.model.isRuleSet
                width: parent.width
                label: Localization.texts.t("ruleProviders")
                text: root.model.ruleProvider
                errorText: root.model.ruleProviderError
                choices: root.model.ruleProviders
                onEdited: text => root.model.ruleProvider = text
            }
            ChoiceField {
                objectName: "rule-target"
                visible: !root.model.isSubRule
                width: Math.min(200, parent.width)
                label: Localization.texts.t("ruleTarget")
                text: root.model.target
                errorText: root.model.targetError
                choices: root.model.targets
                onEdited: text => root.model.target = text
            }
            ChoiceField {
                objectName: "rule-sub-rule"
                visible: root.model.isSubRule
                width: Math.min(200, parent.width)
                label: Localization.texts.t("subRule")
                text: root.model.subRule
                errorText: root.model.subRuleError
                choices: root.model.subRules
                onEdited: text => root.model.subRule = text
            }
            Row {
                visible: root.model.hasParams
                spacing: 12
                RuleFlagCard {
                    objectName: "rule-flag-src"
                    label: Localization.texts.t("sourceIp")
                    on: root.model.src
                    onClicked: root.model.src = !root.model.src
                }
                RuleFlagCard {
                    objectName: "rule-flag-no-resolve"
                    label: Localization.texts.t("noResolve")
                    on: root.model.noResolve
                    onClicked: root.model.noResolve = !root.model.noResolve
                }
            }
        }
        actions: [
            Button {
                objectName: "rule-confirm"
                filled: false
                text: Localization.texts.t("confirm")
                onClicked: root.model.confirm()
            }
        ]
    }
}
