pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The invite codes: a header with their number and "Create Invite Code",
// then a spinner during the first load, the empty view, or one row per code
// with its date and two link buttons (show, copy); "Load More" shows the
// next codes of a long list.
Column {
    id: tab
    required property InvitePageModel model
    readonly property color cardColor: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
    spacing: 10

    Item {
        width: tab.width
        height: Math.max(create.implicitHeight, 36)
        Row {
            anchors.left: parent.left
            anchors.right: create.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: Theme.zuviIcon("link")
                size: 18
                color: Theme.primary
            }
            Text {
                objectName: "invite-codes-header"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - 24)
                textFormat: Text.PlainText
                text: Localization.texts.t("inviteCodesList") + " (" + tab.model.codeCount + ")"
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        Button {
            id: create
            objectName: "invite-create"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, tab.width * 0.5)
            fontSize: 14
            enabled: !tab.model.generating
            iconName: Theme.zuviIcon("add")
            text: Localization.texts.t("createInviteCode")
            Accessible.name: text
            onClicked: tab.model.createCode()
        }
    }

    BusyIndicator {
        objectName: "invite-codes-loading"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: tab.model.codesPhase === "loading"
        running: visible
        size: 24
        color: Theme.primary
    }

    Column {
        objectName: "invite-codes-empty"
        visible: tab.model.codesPhase === "empty"
        width: tab.width
        topPadding: 24
        bottomPadding: 24
        spacing: 10
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: Theme.zuviIcon("link_off")
            size: 48
            color: Theme.withAlpha(Theme.textSecondary, 0.6)
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Localization.texts.t("noInviteCodeTapCreate")
            color: Theme.textSecondary
            font.pixelSize: 14
        }
    }

    Repeater {
        model: tab.model.codesPhase === "list" ? tab.model.codes : []
        delegate: Rectangle {
            id: item
            required property var modelData
            required property int index
            objectName: "invite-code-" + item.index
            width: tab.width
            height: 64
            radius: Theme.zuviR(12, Theme.revision)
            color: tab.cardColor
            border.width: Theme.dark ? 0 : 0.5
            border.color: Theme.zuviTone("#FFE0E5EC", Theme.revision)
            Accessible.role: Accessible.ListItem
            Accessible.name: item.modelData.code

            AppIcon {
                id: linkIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: Theme.zuviIcon("link")
                size: 20
                color: Theme.primary
            }
            Column {
                anchors.left: linkIcon.right
                anchors.leftMargin: 10
                anchors.right: buttons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: "invite-code-text-" + item.index
                    width: parent.width
                    textFormat: Text.PlainText
                    text: item.modelData.code
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: "monospace"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Row {
                    spacing: 4
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: Theme.zuviIcon("schedule")
                        size: 12
                        color: Theme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: item.modelData.created
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: [
                        { id: "show", icon: "qr_code", tip: "showInviteLink" },
                        { id: "copy", icon: "content_copy", tip: "copyInviteLink" }
                    ]
                    delegate: Item {
                        id: linkButton
                        required property var modelData
                        objectName: "invite-code-" + linkButton.modelData.id + "-" + item.index
                        width: 40
                        height: 40
                        enabled: tab.model.linksEnabled
                        opacity: enabled ? 1 : 0.4
                        Accessible.role: Accessible.Button
                        Accessible.name: Localization.texts.t(linkButton.modelData.tip)
                        Accessible.focusable: true
                        Accessible.onPressAction: linkButton.act()
                        function act() {
                            if (!linkButton.enabled)
                                return
                            if (linkButton.modelData.id === "show")
                                tab.model.showLink(item.index)
                            else
                                tab.model.copyLink(item.index)
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            name: Theme.zuviIcon(linkButton.modelData.icon)
                            size: 20
                            color: Theme.textSecondary
                        }
                        HoverHandler { id: hover }
                        T.ToolTip {
                            parent: linkButton
                            visible: hover.hovered
                            delay: 500
                            y: -implicitHeight - 4
                            padding: 8
                            contentItem: Text {
                                text: Localization.texts.t(linkButton.modelData.tip)
                                color: Theme.themed ? Theme.tooltip.text.color : Theme.onInverseSurface
                                font.pixelSize: 12
                            }
                            background: Rectangle {
                                radius: Theme.themed ? Theme.tooltip.radius : 4
                                color: Theme.themed ? Theme.tooltip.background : Theme.inverseSurface
                            }
                        }
                        TapHandler { onTapped: linkButton.act() }
                    }
                }
            }
        }
    }

    Button {
        objectName: "invite-codes-more"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: tab.model.codesPhase === "list" && tab.model.moreCodes
        filled: false
        iconName: Theme.zuviIcon("expand_more")
        text: Localization.texts.t("loadMore")
        Accessible.name: text
        onClicked: tab.model.showMoreCodes()
    }
}
