pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The commission records loaded so far, one card each (amount, trade number,
// status, date), and "Load More" while the last page was full.
Column {
    id: tab
    required property InvitePageModel model
    readonly property color cardColor: Theme.dark ? CommonLook.surfaceContainer(Theme.revision) : "#FFFFFF"
    spacing: 8

    BusyIndicator {
        objectName: "invite-records-loading"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: tab.model.historyPhase === "loading"
        running: visible
        size: 24
        color: Theme.primary
    }

    Column {
        objectName: "invite-records-empty"
        visible: tab.model.historyPhase === "empty"
        width: tab.width
        topPadding: 24
        bottomPadding: 24
        spacing: 10
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: Theme.zuviIcon("history")
            size: 48
            color: Theme.withAlpha(Theme.textSecondary, 0.6)
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Localization.texts.t("noCommissionRecord")
            color: Theme.textSecondary
            font.pixelSize: 14
        }
    }

    Repeater {
        model: tab.model.history as InviteCommissionList
        delegate: Rectangle {
            id: row
            required property int index
            required property string amount
            required property string tradeNo
            required property string statusLabel
            required property string statusColor
            required property string date
            readonly property color tone: Theme.zuviTone(row.statusColor, Theme.revision)
            objectName: "invite-record-" + row.index
            width: tab.width
            height: 64
            radius: Theme.zuviR(12, Theme.revision)
            color: tab.cardColor
            border.width: Theme.dark ? 0 : 0.5
            border.color: Theme.zuviTone("#FFE0E5EC", Theme.revision)
            Accessible.role: Accessible.ListItem
            Accessible.name: row.amount + " " + row.statusLabel

            AppIcon {
                id: coin
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: Theme.zuviIcon("monetization_on")
                size: 22
                color: row.tone
            }
            Column {
                anchors.left: coin.right
                anchors.leftMargin: 10
                anchors.right: side.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "invite-record-amount-" + row.index
                    width: parent.width
                    textFormat: Text.PlainText
                    text: row.amount
                    elide: Text.ElideRight
                    color: row.tone
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: row.tradeNo
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textSecondary
                    font.pixelSize: 11
                }
            }
            Column {
                id: side
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Rectangle {
                    anchors.right: parent.right
                    width: badge.implicitWidth + 12
                    height: badge.implicitHeight + 4
                    radius: height / 2
                    color: Theme.withAlpha(row.tone, 0.14)
                    Text {
                        id: badge
                        objectName: "invite-record-status-" + row.index
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: row.statusLabel
                        color: row.tone
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    anchors.right: parent.right
                    textFormat: Text.PlainText
                    text: row.date
                    color: Theme.textSecondary
                    font.pixelSize: 11
                }
            }
        }
    }

    Item {
        objectName: "invite-records-footer"
        visible: tab.model.historyFooter !== "none"
        width: tab.width
        height: 44
        BusyIndicator {
            anchors.centerIn: parent
            visible: tab.model.historyFooter === "spinner"
            running: visible
            size: 20
            color: Theme.primary
        }
        Button {
            objectName: "invite-load-more"
            anchors.centerIn: parent
            visible: tab.model.historyFooter === "button"
            filled: false
            iconName: Theme.zuviIcon("expand_more")
            text: Localization.texts.t("loadMore")
            Accessible.name: text
            onClicked: tab.model.loadMore()
        }
    }
}
