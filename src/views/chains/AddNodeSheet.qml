pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The add-node sheet above the picker: paste share links, or fill the form
// of one node. Open while the picker has a form; closing it any way ends
// that form, and what was typed goes with it.
T.Popup {
    id: sheet
    // Open, it holds the keyboard focus, so Esc reaches it.
    focus: true
    property AddNodeSheetModel form: null
    property NodePickerModel picker: null

    function follow() {
        if (sheet.form !== null)
            sheet.open()
        else
            sheet.close()
    }
    onFormChanged: sheet.follow()
    Component.onCompleted: sheet.follow()
    onClosed: if (sheet.picker) sheet.picker.closeAddNode()

    parent: T.Overlay.overlay
    modal: true
    dim: true
    width: parent ? Math.min(parent.width, 600) : 360
    height: parent ? Math.round(parent.height * 0.78) : 560
    x: parent ? (parent.width - sheet.width) / 2 : 0
    y: parent ? parent.height - sheet.height : 0
    topPadding: 20
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0
    T.Overlay.modal: Rectangle { color: Theme.withAlpha("#000000", 0.35) }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        PopupShield {}
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 32
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.onSurfaceVariant, 0.4)
        }
    }

    component Segment: Item {
        id: segment
        required property int tab
        property string label: ""
        readonly property bool selected: sheet.form !== null && sheet.form.tab === segment.tab
        height: 36
        Accessible.role: Accessible.PageTab
        Accessible.name: segment.label
        Accessible.checkable: true
        Accessible.checked: segment.selected
        Accessible.focusable: true
        Accessible.onPressAction: sheet.form.tab = segment.tab
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 8
            color: segment.selected ? Theme.withAlpha(Theme.primary, 0.16) : "transparent"
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 12
            horizontalAlignment: Text.AlignHCenter
            text: segment.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: segment.selected ? Theme.primary : Theme.textSecondary
            font.pixelSize: 14
            font.weight: segment.selected ? Font.DemiBold : Font.Normal
        }
        TapHandler { onTapped: sheet.form.tab = segment.tab }
    }

    component DynField: Item {
        id: dyn
        required property var modelData
        width: parent ? parent.width : 0
        height: dyn.modelData.options.length > 0 ? choice.implicitHeight : textField.implicitHeight
        ChainTextField {
            id: textField
            objectName: "add-node-field-" + dyn.modelData.key
            visible: dyn.modelData.options.length === 0
            width: dyn.width
            label: dyn.modelData.label
            secret: dyn.modelData.secret
            text: dyn.modelData.value
            onEdited: text => sheet.form.setFieldText(dyn.modelData.key, text)
        }
        ChainDropdown {
            id: choice
            visible: dyn.modelData.options.length > 0
            width: dyn.width
            label: dyn.modelData.label
            options: dyn.modelData.options
            current: dyn.modelData.value
            onChosen: (index, option) => sheet.form.setChoice(dyn.modelData.key, option)
        }
    }

    Flickable {
        id: scroller
        width: sheet.availableWidth
        height: sheet.availableHeight
        contentHeight: content.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: content
            x: 20
            width: scroller.width - 40
            spacing: 12
            Text {
                text: Localization.texts.t("addYourNode")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Rectangle {
                width: content.width
                height: 40
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: Theme.border
                Row {
                    anchors.fill: parent
                    Segment {
                        objectName: "add-node-tab-paste"
                        tab: 0
                        width: parent.width / 2
                        anchors.verticalCenter: parent.verticalCenter
                        label: Localization.texts.t("pasteLink")
                    }
                    Segment {
                        objectName: "add-node-tab-manual"
                        tab: 1
                        width: parent.width / 2
                        anchors.verticalCenter: parent.verticalCenter
                        label: Localization.texts.t("manualEntry")
                    }
                }
            }

            // Paste tab.
            Column {
                visible: sheet.form !== null && sheet.form.tab === 0
                width: content.width
                spacing: 12
                ChainTextField {
                    objectName: "add-node-custom-name"
                    width: parent.width
                    label: Localization.texts.t("nodeName") + " (" + Localization.texts.t("optional") + ")"
                    hint: Localization.texts.t("nodeNameHint")
                    text: sheet.form ? sheet.form.customName : ""
                    onEdited: text => sheet.form.customName = text
                }
                ChainTextField {
                    objectName: "add-node-links"
                    width: parent.width
                    label: Localization.texts.t("pasteLink")
                    multiLine: true
                    lines: 5
                    mono: true
                    hint: "vless://…  ss://…  vmess://…  trojan://…  hysteria2://…"
                    text: sheet.form ? sheet.form.pasteText : ""
                    onEdited: text => sheet.form.pasteText = text
                }
                Text {
                    width: parent.width
                    text: Localization.texts.t("pasteLinkHint")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textDim
                    font.pixelSize: 12
                    lineHeight: 1.55
                }
                Button {
                    objectName: "add-node-parse"
                    width: parent.width
                    text: Localization.texts.t("parseAndAdd")
                    enabled: sheet.form !== null && !sheet.form.busy
                    onClicked: sheet.form.parseAndAdd()
                }
            }

            // Manual tab.
            Column {
                visible: sheet.form !== null && sheet.form.tab === 1
                width: content.width
                spacing: 12
                ChainTextField {
                    objectName: "add-node-name"
                    width: parent.width
                    label: Localization.texts.t("nodeName")
                    hint: Localization.texts.t("nodeNameHint")
                    text: sheet.form ? sheet.form.name : ""
                    onEdited: text => sheet.form.name = text
                }
                ChainDropdown {
                    width: parent.width
                    label: Localization.texts.t("protocolType")
                    options: sheet.form ? sheet.form.typeLabels : []
                    current: sheet.form ? sheet.form.typeLabels[sheet.form.typeIndex] : ""
                    onChosen: (index, option) => sheet.form.setTypeIndex(index)
                }
                Row {
                    width: parent.width
                    spacing: 8
                    ChainTextField {
                        objectName: "add-node-server"
                        width: (parent.width - 8) * 0.75
                        label: Localization.texts.t("serverAddress")
                        hint: Localization.texts.t("serverAddressHint")
                        text: sheet.form ? sheet.form.server : ""
                        onEdited: text => sheet.form.server = text
                    }
                    ChainTextField {
                        objectName: "add-node-port"
                        width: (parent.width - 8) * 0.25
                        label: Localization.texts.t("port")
                        hint: "443"
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: sheet.form ? sheet.form.port : ""
                        onEdited: text => sheet.form.port = text
                    }
                }
                Repeater {
                    model: sheet.form ? sheet.form.fields : []
                    delegate: DynField {}
                }
                Button {
                    objectName: "add-node-save"
                    width: parent.width
                    text: Localization.texts.t("saveNode")
                    enabled: sheet.form !== null && !sheet.form.busy
                    onClicked: sheet.form.save()
                }
            }
        }
    }
}
