pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// "New Ticket": title, description, the screenshots' thumbnails (each with
// its remove mark), the priority and the image control, and submit.
Item {
    id: sheet
    required property CreateTicketSheetModel model
    property int sheetType: 0
    // Read through these: the model goes before the sheet has faded out.
    readonly property bool submitting: sheet.model ? sheet.model.submitting : false
    readonly property var imageUrls: sheet.model ? sheet.model.imageUrls : []

    implicitWidth: 420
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
                text: Localization.texts.t("newTicket")
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Item {
                id: close
                objectName: "new-ticket-close"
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
            id: titleField
            objectName: "new-ticket-title"
            width: body.width
            label: Localization.texts.t("ticketTitle")
            hint: Localization.texts.t("describeIssueBriefly")
            Component.onCompleted: titleField.text = sheet.model.title
            Connections {
                target: titleField.input
                function onTextEdited() { sheet.model.title = titleField.input.text }
            }
        }
        Item {
            width: body.width
            height: description.height
            OutlinedField {
                id: description
                objectName: "new-ticket-content"
                width: parent.width
                label: Localization.texts.t("detailedDescription")
                maxLines: 5
                Component.onCompleted: description.text = sheet.model.content
                Connections {
                    target: description.input
                    function onTextChanged() {
                        if (sheet.model && sheet.model.content !== description.text)
                            sheet.model.content = description.text
                    }
                }
            }
            Text {
                x: 16
                y: 24
                width: parent.width - 32
                elide: Text.ElideRight
                visible: description.text === ""
                text: Localization.texts.t("describeIssueDetail")
                font.pixelSize: 16
                color: Theme.textDim
            }
        }
        Flickable {
            objectName: "new-ticket-images"
            visible: sheet.imageUrls.length > 0
            width: body.width
            height: visible ? 64 : 0
            contentWidth: thumbs.implicitWidth
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: thumbs
                spacing: 8
                Repeater {
                    model: sheet.imageUrls
                    delegate: Rectangle {
                        id: thumb
                        required property string modelData
                        required property int index
                        objectName: "new-ticket-thumbnail"
                        width: 64
                        height: 64
                        radius: Theme.zuviR(6, Theme.revision)
                        clip: true
                        color: Theme.withAlpha(Theme.textSecondary, 0.15)
                        // A picked screenshot may be large: it is decoded at
                        // the thumbnail's size and kept out of the shared
                        // image cache once the sheet is gone.
                        Image {
                            anchors.fill: parent
                            source: thumb.modelData
                            fillMode: Image.PreserveAspectCrop
                            sourceSize.width: 128
                            sourceSize.height: 128
                            asynchronous: true
                            cache: false
                        }
                        Rectangle {
                            objectName: "new-ticket-remove-image"
                            anchors.right: parent.right
                            anchors.top: parent.top
                            width: 20
                            height: 20
                            radius: 4
                            color: Theme.withAlpha("#000000", 0.55)
                            Accessible.role: Accessible.Button
                            Accessible.name: Localization.texts.t("delete")
                            Accessible.focusable: true
                            Accessible.onPressAction: sheet.model.removeImage(thumb.index)
                            AppIcon {
                                anchors.centerIn: parent
                                name: Theme.zuviIcon("close")
                                size: 14
                                color: "#FFFFFF"
                            }
                            TapHandler { onTapped: sheet.model.removeImage(thumb.index) }
                        }
                    }
                }
            }
        }
        Item {
            width: body.width
            height: 40
            Text {
                id: priorityLabel
                anchors.verticalCenter: parent.verticalCenter
                text: Localization.texts.t("priority")
                font.pixelSize: 15
                color: Theme.textPrimary
            }
            Item {
                id: segmentsBox
                anchors.left: priorityLabel.right
                anchors.leftMargin: 12
                anchors.right: upload.left
                anchors.rightMargin: 8
                height: parent.height
                Row {
                    id: segments
                    anchors.verticalCenter: parent.verticalCenter
                    // Scaled down, never up, to fit the row.
                    scale: Math.min(1, segmentsBox.width / Math.max(segments.implicitWidth, 1))
                    transformOrigin: Item.Left
                    Repeater {
                        model: [["priorityLow", 0], ["priorityMedium", 1], ["priorityHigh", 2]]
                        delegate: Rectangle {
                            id: segment
                            required property var modelData
                            required property int index
                            readonly property bool selected: sheet.model && sheet.model.priority === segment.modelData[1]
                            objectName: "new-ticket-priority-" + segment.modelData[1]
                            width: segmentText.implicitWidth + 28
                            height: 34
                            color: segment.selected ? Theme.withAlpha(Theme.primary, 0.16) : "transparent"
                            border.width: 1
                            border.color: Theme.border
                            radius: 0
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: segmentText.text
                            Accessible.checkable: true
                            Accessible.checked: segment.selected
                            Accessible.focusable: true
                            Accessible.onPressAction: sheet.model.priority = segment.modelData[1]
                            Text {
                                id: segmentText
                                anchors.centerIn: parent
                                text: Localization.texts.t(segment.modelData[0])
                                font.pixelSize: 14
                                font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                color: segment.selected ? Theme.primary : Theme.textPrimary
                            }
                            TapHandler { onTapped: sheet.model.priority = segment.modelData[1] }
                        }
                    }
                }
            }
            TicketImageButton {
                id: upload
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                attach: sheet.model ? sheet.model.attach : null
                namePrefix: "new-ticket"
            }
        }
        ZuviPrimaryButton {
            objectName: "new-ticket-submit"
            width: body.width
            label: Localization.texts.t("submitTicket")
            loading: sheet.submitting
            pressAction: function() { sheet.model.submitNow() }
        }
    }
}
