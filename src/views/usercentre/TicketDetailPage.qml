pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// One ticket's conversation: the header (subject, status, number, date),
// the bubbles of both sides, and at the bottom the reply bar, or the closed
// bar once the ticket is closed.
Rectangle {
    id: page
    required property TicketDetailPageModel model

    color: Theme.bgTop

    function toneColor(tone: string): color {
        switch (tone) {
        case "green": return "#22C55E"
        case "orange": return "#F59E0B"
        default: return "#9CA3AF"
        }
    }

    UserCentreBar {
        id: bar
        width: parent.width
        namePrefix: "ticket"
        title: Localization.texts.t("ticketDetails")
        loading: page.model.loading
        onBack: Router.pop()
        onRefresh: page.model.refresh()
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BusyIndicator {
            objectName: "ticket-loading"
            anchors.centerIn: parent
            visible: page.model.face === "loading"
            size: 28
            color: Theme.primary
        }

        Repeater {
            model: page.model.face === "failed" && page.model.loadFailed !== null ? 1 : 0
            delegate: LoadFailedView {
                objectName: "ticket-load-failed"
                width: body.width
                height: body.height
                model: page.model.loadFailed
            }
        }

        Rectangle {
            id: header
            visible: page.model.face === "ticket"
            width: parent.width
            height: visible ? headerColumn.implicitHeight + 24 : 0
            color: Theme.dark ? Theme.surfaceAlt : "#EEF1F5"
            Column {
                id: headerColumn
                x: 16
                y: 12
                width: header.width - 32
                spacing: 8
                Text {
                    objectName: "ticket-subject"
                    width: parent.width
                    wrapMode: Text.Wrap
                    // A subject of any length leaves the conversation its room.
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: page.model.subject
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                Item {
                    width: parent.width
                    height: 22
                    Row {
                        spacing: 8
                        anchors.verticalCenter: parent.verticalCenter
                        TicketChip {
                            anchors.verticalCenter: parent.verticalCenter
                            label: page.model.status
                            tone: page.model.statusTone
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: page.model.number
                            font.pixelSize: 12
                            color: Theme.textSecondary
                        }
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: page.model.created
                        font.pixelSize: 12
                        color: Theme.textSecondary
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        StaleDataStrip {
            id: staleStrip
            objectName: "ticket-stale"
            namePrefix: "ticket"
            visible: page.model.stale && page.model.face === "ticket"
            anchors.top: header.bottom
            anchors.topMargin: visible ? 4 : 0
            x: 16
            width: body.width - 32
            onRetry: page.model.refresh()
        }

        Text {
            visible: page.model.face === "ticket" && page.model.messages.length === 0
            anchors.centerIn: conversation
            text: Localization.texts.t("noMessages")
            font.pixelSize: 14
            color: Theme.textSecondary
        }

        Flickable {
            id: conversation
            objectName: "ticket-messages"
            visible: page.model.face === "ticket"
            anchors.top: staleStrip.bottom
            anchors.bottom: footer.top
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: bubbles.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds

            function toEnd() {
                // The column places new bubbles only before the next frame:
                // placed now, the height counts them.
                bubbles.forceLayout()
                scroller.to = Math.max(0, conversation.contentHeight - conversation.height)
                scroller.restart()
            }
            NumberAnimation {
                id: scroller
                target: conversation
                property: "contentY"
                duration: 300
                easing.type: Easing.OutCubic
            }

            Column {
                id: bubbles
                x: 12
                y: 12
                width: conversation.width - 24
                spacing: 14
                Repeater {
                    model: page.model.messages
                    delegate: TicketBubble {
                        required property var modelData
                        width: bubbles.width
                        message: modelData
                        imagesShown: page.model.imagesShown
                        onLinkActivated: link => page.model.openLink(link)
                        onShowImages: page.model.showImages()
                    }
                }
            }
        }

        Item {
            id: footer
            visible: page.model.face === "ticket"
            anchors.bottom: parent.bottom
            width: parent.width
            height: visible ? (page.model.closed ? closedBar.height : replyBar.height) : 0

            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: Theme.border
            }
            Item {
                id: closedBar
                objectName: "ticket-closed-bar"
                visible: page.model.closed
                width: parent.width
                height: closedText.implicitHeight + 28
                Text {
                    id: closedText
                    anchors.centerIn: parent
                    text: Localization.texts.t("ticketClosedDone")
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
            }
            TicketReplyBar {
                id: replyBar
                visible: !page.model.closed
                width: parent.width
                model: page.model
            }
        }
    }

    // A ticket read before the page was made asked for the end already.
    Component.onCompleted: Qt.callLater(conversation.toEnd) // qmllint disable type

    Connections {
        target: page.model
        // The linter of Qt 6.4 takes Qt.callLater for a property.
        function onScrollToEnd() { Qt.callLater(conversation.toEnd) } // qmllint disable type
    }
}
