pragma ComponentBehavior: Bound
import QtQuick
import Kestivo
import Kestivo.Ui

// A new client version: the coloured header (red to orange when the update
// is forced, blue otherwise), the version, the release notes, the digest's
// start, "Update Now" and, when not forced, "Handle later".
Item {
    id: root
    required property UpdateDialogModel model
    // A closed dialog fades out after its model is gone.
    readonly property bool forced: root.model ? root.model.forced : false
    readonly property color startColor: root.forced ? "#FF5252" : "#4A8AFF"
    readonly property color endColor: root.forced ? "#FF7043" : "#2563EB"
    readonly property color surface: Theme.dark ? (Theme.themed ? Theme.dialog.background : Theme.surface) : "white"
    readonly property string titleText: Localization.texts.t(root.forced ? "updateCheckMustUpdate"
                                                                         : "xboardNewVersionFound")

    Rectangle {
        id: card
        objectName: "update-dialog"
        anchors.centerIn: parent
        // A short window shrinks the header, then the notes (they scroll), so
        // that the buttons always stay on the card.
        readonly property real room: parent.height - 32
        readonly property real bodyBesideNotes: versionRow.height + primary.height + 2 * body.spacing
            + (digest.visible ? digest.height + body.spacing : 0) + (later.visible ? later.height + body.spacing : 0)
            + 20
        width: Math.min(parent.width - 32, 380)
        height: Math.min(card.room, body.y + body.height + 20)
        radius: Theme.zuviR(20, Theme.revision)
        color: root.surface
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: root.titleText
        TapHandler { }

        Rectangle {
            id: header
            objectName: "update-header"
            width: parent.width
            height: Math.max(88, Math.min(200, card.room - card.bodyBesideNotes - Math.min(notes.implicitHeight, 72)))
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: root.startColor }
                GradientStop { position: 1; color: root.endColor }
            }
            // Decoration: small stars at fixed places.
            Repeater {
                model: [[0.10, 0.18, 5], [0.22, 0.55, 3], [0.32, 0.12, 4], [0.70, 0.16, 5], [0.84, 0.40, 3],
                        [0.90, 0.12, 4], [0.60, 0.08, 3], [0.14, 0.38, 4], [0.78, 0.60, 3]]
                Rectangle {
                    id: star
                    required property var modelData
                    x: header.width * star.modelData[0]
                    y: header.height * star.modelData[1]
                    width: star.modelData[2]
                    height: star.modelData[2]
                    radius: width / 2
                    color: "white"
                    opacity: 0.75
                }
            }
            // The cloud strip along the bottom: soft humps over a band.
            Item {
                width: parent.width
                height: 36
                anchors.bottom: parent.bottom
                Rectangle { width: parent.width; height: 14; anchors.bottom: parent.bottom; color: root.surface }
                Repeater {
                    model: [[-0.06, 44], [0.16, 36], [0.36, 48], [0.58, 38], [0.78, 46], [0.96, 40]]
                    Rectangle {
                        id: hump
                        required property var modelData
                        x: header.width * hump.modelData[0]
                        y: 36 - hump.modelData[1] / 2 - 4
                        width: hump.modelData[1] * 1.6
                        height: hump.modelData[1]
                        radius: height / 2
                        color: root.surface
                    }
                }
            }
            Column {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -12
                spacing: 8
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: header.height >= 150
                    name: root.forced ? "priority_high" : "rocket_launch"
                    size: 56
                    color: "white"
                }
                Label {
                    objectName: "update-title"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, card.width - 40)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.titleText
                    color: "white"
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
            }
        }

        Column {
            id: body
            anchors.top: header.bottom
            x: 20
            width: card.width - 40
            spacing: 12
            Item {
                id: versionRow
                width: parent.width
                height: Math.max(contentLabel.implicitHeight, versionLabel.implicitHeight)
                Label {
                    id: contentLabel
                    width: parent.width - versionLabel.width - 8
                    elide: Text.ElideRight
                    text: Localization.texts.t("xboardUpdateContent")
                    color: Theme.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Label {
                    id: versionLabel
                    objectName: "update-version"
                    anchors.right: parent.right
                    width: Math.min(implicitWidth, parent.width / 2)
                    elide: Text.ElideRight
                    text: root.model ? root.model.versionText : ""
                    textFormat: Text.PlainText
                    color: root.endColor
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            Flickable {
                width: parent.width
                height: Math.max(0, Math.min(160, notes.implicitHeight,
                                             card.room - header.height - card.bodyBesideNotes))
                contentHeight: notes.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Label {
                    id: notes
                    objectName: "update-notes"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.model && root.model.hasNotes ? root.model.notes : Localization.texts.t("noReleaseNotes")
                    color: Theme.textSecondary
                    font.pixelSize: 14
                    lineHeight: 1.25
                }
            }
            Rectangle {
                id: digest
                objectName: "update-digest"
                visible: root.model ? root.model.digestText !== "" : false
                width: parent.width
                height: 32
                radius: 8
                color: Theme.dark ? "#1fffffff" : "#f1f3f6"
                AppIcon {
                    id: shield
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "verified_user"
                    size: 16
                    color: Theme.textSecondary
                }
                Label {
                    anchors.left: shield.right
                    anchors.leftMargin: 6
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: root.model ? root.model.digestText : ""
                    color: Theme.textSecondary
                    font.family: "monospace"
                    font.pixelSize: 12
                }
            }
            Rectangle {
                id: primary
                objectName: "update-now"
                width: parent.width
                height: 52
                radius: Theme.zuviR(14, Theme.revision)
                opacity: root.model && root.model.busy ? 0.6 : 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: root.startColor }
                    GradientStop { position: 1; color: root.endColor }
                }
                Accessible.role: Accessible.Button
                Accessible.name: primaryLabel.text
                Accessible.onPressAction: if (root.model) root.model.updateNow()
                Label {
                    id: primaryLabel
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 24)
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: root.model ? root.model.primaryText : ""
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
                // A press that closes the dialog takes the item away under
                // it: a mouse area lets go of it cleanly.
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.model) root.model.updateNow()
                }
            }
            Button {
                id: later
                objectName: "update-later"
                visible: !root.forced
                width: parent.width
                filled: false
                text: Localization.texts.t("xboardHandleLater")
                onClicked: if (root.model) root.model.later()
            }
        }
    }
}
