pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// One message: the user's own on the right in the primary colour with the
// person avatar, the staff's on the left with the support avatar; a message
// holding pictures draws its filtered rich text and, once the user asks for
// them, the pictures below it.
Item {
    id: row
    required property var message
    property bool imagesShown: false
    readonly property bool own: row.message.own === true
    readonly property color ink: row.own ? "#FFFFFF" : Theme.textPrimary
    signal linkActivated(string link)
    signal showImages()

    height: Math.max(bubble.height, 32) + timeText.implicitHeight + 4

    Rectangle {
        id: avatar
        width: 32
        height: 32
        radius: 16
        y: bubble.height - height
        x: row.own ? row.width - width : 0
        color: row.own ? Theme.withAlpha(Theme.primary, 0.18) : Theme.withAlpha("#14B8A6", 0.18)
        AppIcon {
            anchors.centerIn: parent
            name: Theme.zuviIcon(row.own ? "person" : "support_agent")
            size: 18
            color: row.own ? Theme.primary : "#0F766E"
        }
    }

    Rectangle {
        id: bubble
        readonly property real maxWidth: row.width - 2 * (avatar.width + 8) - 24
        width: Math.min(maxWidth, Math.max(content.implicitWidth, pictures.implicitWidth,
                                           askImages.visible ? askImages.implicitWidth : 0) + 24)
        height: column.implicitHeight + 20
        x: row.own ? avatar.x - 8 - width : avatar.width + 8
        radius: 16
        color: row.own ? Theme.primary : (Theme.dark ? Theme.surfaceAlt : "#FFFFFF")
        // The corner next to the avatar is sharper.
        Rectangle {
            width: 16
            height: 16
            radius: 4
            color: bubble.color
            anchors.bottom: parent.bottom
            x: row.own ? bubble.width - width : 0
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: row.message.text

        Column {
            id: column
            x: 12
            y: 10
            width: bubble.width - 24
            spacing: 8
            Text {
                id: content
                width: Math.min(implicitWidth, bubble.maxWidth - 24)
                wrapMode: Text.Wrap
                textFormat: row.message.html !== "" ? Text.RichText : Text.PlainText
                text: row.message.html !== "" ? row.message.html : row.message.text
                visible: text !== ""
                font.pixelSize: 14
                color: row.ink
                linkColor: row.own ? "#FFFFFF" : Theme.primary
                onLinkActivated: link => row.linkActivated(link)
            }
            Button {
                id: askImages
                objectName: "ticket-show-images"
                visible: row.message.images.length > 0 && !row.imagesShown
                filled: false
                inkColor: row.ink
                iconName: "image"
                text: Localization.texts.t("noticeShowImages")
                height: 32
                onClicked: row.showImages()
            }
            Column {
                id: pictures
                spacing: 6
                Repeater {
                    model: row.imagesShown ? row.message.images : []
                    delegate: Rectangle {
                        id: frame
                        required property string modelData
                        objectName: "ticket-bubble-picture"
                        width: Math.min(220, bubble.maxWidth - 24)
                        height: width * 0.66
                        radius: 8
                        clip: true
                        color: picture.status === Image.Error ? "#E5E7EB" : "transparent"
                        Image {
                            id: picture
                            anchors.fill: parent
                            // How much cropping enlarges the picture: past
                            // the frame's shorter side, less than a pixel of
                            // it is left and nothing is drawn (a picture one
                            // pixel wide), so that one is stretched instead.
                            readonly property real cropScale: Math.max(frame.width / Math.max(implicitWidth, 1),
                                                                       frame.height / Math.max(implicitHeight, 1))
                            source: frame.modelData
                            fillMode: cropScale <= Math.min(frame.width, frame.height) ? Image.PreserveAspectCrop
                                                                                       : Image.Stretch
                            asynchronous: true
                            // Each bubble decodes its own: a conversation's
                            // pictures leave memory with the page (the
                            // network copies stay in the image cache).
                            cache: false
                        }
                        // Clipping keeps square corners: a ring in the
                        // bubble's colour rounds them off.
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: -4
                            radius: frame.radius + 4
                            color: "transparent"
                            border.width: 4
                            border.color: bubble.color
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: picture.status === Image.Loading
                            size: 18
                            color: row.ink
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: picture.status === Image.Error
                            name: Theme.zuviIcon("broken_image")
                            size: 28
                            color: "#9CA3AF"
                        }
                    }
                }
            }
        }
    }

    Text {
        id: timeText
        anchors.top: bubble.bottom
        anchors.topMargin: 4
        x: row.own ? bubble.x + bubble.width - width : bubble.x
        textFormat: Text.PlainText
        text: row.message.time
        font.pixelSize: 11
        color: Theme.textDim
    }
}
