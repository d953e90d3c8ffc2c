pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// Picks the brand colour: a preview bar, the default and preset swatches,
// and a field for six hex digits. Closes with "" (default) or the digits.
Item {
    id: root
    required property BrandColorDialogModel model

    function submit() {
        if (root.model.submit())
            DialogService.close(root.model.result)
    }

    CommonDialog {
        anchors.centerIn: parent
        title: root.model.title
        viewWidth: root.width
        viewHeight: root.height

        Column {
            width: parent.width
            spacing: 16

            Item {
                objectName: "brand-preview"
                width: parent.width
                height: 44
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    visible: root.model.previewNeutral
                    color: CommonLook.surfaceContainer(Theme.revision)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    visible: !root.model.previewNeutral
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: root.model.previewStart }
                        GradientStop { position: 1; color: root.model.previewEnd }
                    }
                }
                Text {
                    objectName: "brand-preview-text"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: root.model.previewText
                    color: root.model.previewNeutral ? Theme.textPrimary : root.model.previewTextColor
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }

            Flow {
                width: parent.width
                spacing: 10
                Repeater {
                    model: root.model.swatches
                    delegate: Rectangle {
                        id: swatch
                        required property var modelData
                        required property int index
                        objectName: "brand-swatch-" + swatch.index
                        width: 40
                        height: 40
                        radius: 20
                        color: swatch.modelData.neutral ? CommonLook.surfaceContainer(Theme.revision)
                                                        : swatch.modelData.color
                        border.width: swatch.modelData.selected ? 3 : 1
                        border.color: swatch.modelData.selected ? Theme.textPrimary
                                                                : Theme.withAlpha(Theme.textPrimary, 0.12)
                        Accessible.role: Accessible.Button
                        Accessible.name: swatch.modelData.accessibleName
                        Accessible.checkable: true
                        Accessible.checked: swatch.modelData.selected
                        Accessible.focusable: true
                        Accessible.onPressAction: swatch.pick()
                        function pick() {
                            if (swatch.index === 0)
                                root.model.pickDefault()
                            else
                                root.model.pickPreset(swatch.index - 1)
                        }
                        readonly property color ink: swatch.modelData.neutral ? Theme.textPrimary
                                                                              : swatch.modelData.textColor
                        Text {
                            anchors.centerIn: parent
                            visible: swatch.modelData.label !== ""
                            width: parent.width - 4
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: swatch.modelData.label
                            color: swatch.ink
                            font.pixelSize: 10
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: swatch.modelData.label === "" && swatch.modelData.selected
                            name: "check"
                            size: 18
                            color: swatch.ink
                        }
                        TapHandler {
                            onTapped: swatch.pick()
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    text: Localization.texts.t("themeColorCustom")
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                Rectangle {
                    width: parent.width
                    height: 44
                    radius: 8
                    color: "transparent"
                    border.width: hexField.activeFocus ? 2 : 1
                    border.color: root.model.errorText !== "" ? Theme.danger
                                  : hexField.activeFocus ? Theme.primary : Theme.border
                    Text {
                        id: prefix
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: "# "
                        color: Theme.textSecondary
                        font.pixelSize: 16
                    }
                    T.TextField {
                        id: hexField
                        objectName: "brand-hex-field"
                        anchors.left: prefix.right
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        height: 24
                        padding: 0
                        verticalAlignment: TextInput.AlignVCenter
                        color: Theme.textPrimary
                        font.pixelSize: 16
                        maximumLength: 7
                        validator: RegularExpressionValidator { regularExpression: /[#0-9a-fA-F]*/ }
                        text: root.model.hexText
                        Accessible.name: Localization.texts.t("themeColorCustom")
                        onTextEdited: root.model.setHexText(hexField.text)
                        onAccepted: root.submit()
                        Text {
                            visible: hexField.text === ""
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: "FF6A00"
                            color: Theme.textDim
                            font.pixelSize: 16
                        }
                    }
                }
                Text {
                    objectName: "brand-hex-error"
                    visible: root.model.errorText !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.model.errorText
                    color: Theme.danger
                    font.pixelSize: 12
                }
            }
        }

        actions: [
            Button {
                objectName: "brand-restore"
                visible: root.model.hasCustom
                filled: false
                text: Localization.texts.t("themeColorRestore")
                onClicked: DialogService.close("")
            },
            Button {
                objectName: "brand-confirm"
                filled: false
                text: Localization.texts.t("confirm")
                onClicked: root.submit()
            }
        ]
    }
}
