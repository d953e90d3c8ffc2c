pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The custom rules of one profile: the override switch, the rule list
// header with its one action, and the rules, each selectable and movable by
// a long press and drag.
CommonScaffold {
    id: page
    required property OverrideProfileModel model
    title: Localization.texts.t("customRules")
    showBack: true
    onBack: Router.pop()
    Component.onCompleted: {
        page.model.scaffold = page.scaffoldState
        page.model.start()
    }

    BusyIndicator {
        objectName: "rules-loading"
        anchors.centerIn: parent
        size: 32
        running: !page.model.loaded
        visible: running
    }

    ListView {
        id: list
        objectName: "rules-list"
        anchors.fill: parent
        visible: page.model.loaded
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        clip: true
        model: page.model
        spacing: 8
        // Room above the first rule for the header and below the rules for
        // the empty state, which scroll with the rules.
        topMargin: 8 + rulesHeader.height
        bottomMargin: 16 + rulesEmpty.height
        property int dragFrom: -1
        property int dragTo: -1
        CommonScrollBar.vertical: CommonScrollBar { autoHide: true }
        Binding {
            target: page.model
            property: "textWidth"
            value: Math.max(0, list.width - 104)
        }

        // Not the list's header and footer: those are components this
        // toolkit cannot make from a file that binds its components. Both
        // lie in the list's content, the header above the first rule.
        Column {
            id: rulesHeader
            y: list.originY - rulesHeader.height
            width: list.width
            spacing: 8
            bottomPadding: 8
            Row {
                objectName: "rules-script-tip"
                visible: page.model.scriptActive
                x: 16
                spacing: 8
                AppIcon { name: "info"; size: 18; color: Theme.textSecondary }
                Text {
                    textFormat: Text.PlainText
                    text: Localization.texts.t("overrideInvalidTip")
                    color: Theme.textSecondary
                    font.pixelSize: 14
                }
            }
            CommonCard {
                x: 16
                width: list.width - 32
                height: 56
                filled: true
                pressable: false
                // Only a frame here: the switch inside is the control.
                Accessible.ignored: true
                Item {
                    width: list.width - 32
                    height: 56
                    Text {
                        textFormat: Text.PlainText
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.right: enableSwitch.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: Localization.texts.t("enableOverride")
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: 16
                    }
                    CommonSwitch {
                        id: enableSwitch
                        objectName: "rules-enable"
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        checked: page.model.enable
                        Accessible.name: Localization.texts.t("enableOverride")
                        onToggled: page.model.enable = checked
                    }
                }
            }
            Item {
                width: list.width
                height: 56
                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: headerButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: Localization.texts.t("rule")
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: Localization.texts.t(page.model.overrideType ? "overrideOriginRules" : "addedOriginRules")
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.pixelSize: 13
                    }
                }
                Button {
                    id: headerButton
                    objectName: "rules-header-action"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    height: 32
                    fontSize: 14
                    filled: page.model.allSelected
                    fillColor: filled ? Theme.primary : Theme.withAlpha(Theme.primary, 0.12)
                    text: Localization.texts.t(page.model.selectedCount === 0 ? "add" : "selectAll")
                    onClicked: page.model.headerAction()
                }
            }
            Row {
                objectName: "rules-edit-actions"
                visible: page.model.selectedCount > 0
                x: 16
                spacing: 8
                Button {
                    objectName: "rules-edit"
                    visible: page.model.selectedCount === 1
                    filled: false
                    iconName: "edit"
                    Accessible.name: Localization.texts.t("edit")
                    onClicked: page.model.editSelected()
                }
                Button {
                    objectName: "rules-delete"
                    filled: false
                    iconName: "delete"
                    Accessible.name: Localization.texts.t("delete")
                    onClicked: page.model.deleteSelected()
                }
            }
        }

        Item {
            id: rulesEmpty
            y: list.originY
            width: list.width
            height: list.count === 0 ? 300 : 0
            visible: list.count === 0
            NullStatus {
                objectName: "rules-no-data"
                anchors.centerIn: parent
                visible: !page.model.overrideType
                text: Localization.texts.t("noData")
            }
            Button {
                objectName: "rules-get-origin"
                anchors.centerIn: parent
                visible: page.model.overrideType
                text: Localization.texts.t("getOriginRules")
                onClicked: page.model.getOriginRules()
            }
        }

        delegate: CommonCard {
            id: row
            required property int index
            required property string value
            required property bool selected
            required property real rowHeight
            objectName: "rule-row-" + row.index
            x: 16
            width: list.width - 32
            // Measured once per rule text by the model.
            height: row.rowHeight > 0 ? row.rowHeight : ruleText.implicitHeight + 40
            filled: true
            isSelected: row.selected
            pressable: false
            opacity: list.dragFrom === row.index ? 0.6 : 1
            // The row inside is the entry: the card only frames it.
            Accessible.ignored: true
            Item {
                width: row.width
                height: row.height
                Accessible.role: Accessible.ListItem
                Accessible.name: row.value
                Accessible.selectable: true
                Accessible.selected: row.selected
                Accessible.focusable: true
                Accessible.onPressAction: page.model.toggle(row.index)
                // A tap toggles the row; a long press picks it up, moving
                // marks where it goes and releasing puts it there.
                MouseArea {
                    anchors.fill: parent
                    preventStealing: list.dragFrom >= 0
                    onClicked: page.model.toggle(row.index)
                    onPressAndHold: {
                        list.dragFrom = row.index
                        list.dragTo = row.index
                    }
                    onPositionChanged: mouse => {
                        if (list.dragFrom < 0) return
                        const p = mapToItem(list.contentItem, mouse.x, mouse.y)
                        const at = list.indexAt(p.x, p.y)
                        if (at >= 0) list.dragTo = at
                    }
                    onReleased: {
                        if (list.dragFrom >= 0 && list.dragTo >= 0) page.model.move(list.dragFrom, list.dragTo)
                        list.dragFrom = -1
                        list.dragTo = -1
                    }
                }
                Rectangle {
                    visible: list.dragTo === row.index && list.dragFrom !== row.index
                    width: parent.width
                    height: 2
                    color: Theme.primary
                    y: list.dragTo > list.dragFrom ? parent.height - 2 : 0
                }
                Text {
                    id: ruleText
                    textFormat: Text.PlainText
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: list.width - 104
                    text: row.value
                    wrapMode: Text.WrapAnywhere
                    color: Theme.textPrimary
                    font.family: "JetBrains Mono"
                    font.pixelSize: 14
                }
                CommonCheckBox {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    value: row.selected
                    // The row says whether it is selected.
                    Accessible.ignored: true
                    onToggledTo: page.model.toggle(row.index)
                }
            }
        }
    }
}
