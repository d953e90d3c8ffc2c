pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// Which streaming and AI services work through the current node: the start
// button, then the services with their verdicts (or a request to connect).
CommonScaffold {
    id: page
    objectName: "unlock-check-page"
    required property UnlockCheckModel model
    title: page.model.title
    showBack: true
    onBack: Router.pop()

    Button {
        id: startButton
        objectName: "unlock-check-start"
        x: 16
        y: 16
        width: page.width - 32
        height: 44
        text: page.model.buttonText
        enabled: !page.model.running
        onClicked: page.model.start()
    }

    Rectangle {
        id: divider
        anchors.top: startButton.bottom
        anchors.topMargin: 16
        width: parent.width
        height: 1
        color: Theme.border
    }

    Item {
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Text {
            objectName: "unlock-check-need-connect"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: page.model.needConnect
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.model.needConnectText
            Accessible.role: Accessible.StaticText
            Accessible.name: page.model.needConnectText
            color: Theme.textSecondary
            font.pixelSize: 15
        }

        ListView {
            id: list
            objectName: "unlock-check-list"
            anchors.fill: parent
            visible: !page.model.needConnect
            clip: true
            reuseItems: true
            model: page.model.rows
            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string subtitle
                required property string region
                required property string chipText
                required property string tone
                required property bool pending
                required property string accessibleName
                readonly property color toneColor: row.tone === "available" ? "#4CAF50"
                    : row.tone === "partial" ? "#FF9800"
                    : row.tone === "unavailable" ? Theme.danger : Theme.textSecondary
                objectName: "unlock-row-" + row.index
                width: ListView.view.width
                height: Math.max(60, texts.implicitHeight + 20)
                Accessible.role: Accessible.ListItem
                Accessible.name: row.accessibleName

                Column {
                    id: texts
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: trailing.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "unlock-row-name-" + row.index
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: row.name
                        color: Theme.textPrimary
                        font.pixelSize: 15
                    }
                    Text {
                        objectName: "unlock-row-subtitle-" + row.index
                        width: parent.width
                        visible: row.subtitle !== ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: row.subtitle
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                }

                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        objectName: "unlock-row-region-" + row.index
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.region !== ""
                        // A region is what the service's answer held at its
                        // marker; an odd one must not push the name away.
                        width: Math.min(implicitWidth, row.width / 4)
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: row.region
                        color: Theme.textPrimary
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    BusyIndicator {
                        objectName: "unlock-row-ring-" + row.index
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.pending
                        running: row.pending
                        size: 16
                    }
                    Rectangle {
                        objectName: "unlock-row-chip-" + row.index
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !row.pending
                        width: chipLabel.implicitWidth + 16
                        height: 24
                        radius: Theme.zuviR(12, Theme.revision)
                        color: Theme.withAlpha(row.toneColor, 0.14)
                        Text {
                            id: chipLabel
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: row.chipText
                            color: row.toneColor
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Theme.withAlpha(Theme.textPrimary, 0.06)
                }
            }
            // Room below the rows for the footer, which scrolls with them:
            // a list's own footer is a component this toolkit cannot make
            // from a file that binds its components.
            bottomMargin: footer.height

            Text {
                id: footer
                objectName: "unlock-check-footer"
                y: list.originY + list.contentHeight
                width: list.width
                topPadding: 16
                bottomPadding: 24
                leftPadding: 16
                rightPadding: 16
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.model.footerText
                Accessible.role: Accessible.StaticText
                Accessible.name: page.model.footerText
                color: Theme.textSecondary
                font.pixelSize: 12
            }
        }
    }
}
