pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// Live and recently finished connections: a filter bar, then the rows; an
// Active row swiped to the leading edge closes that connection.
CommonScaffold {
    id: page
    required property ConnectionsModel model
    title: Localization.texts.t("connections")
    showBack: true
    onBack: Router.pop()
    Component.onCompleted: page.model.start()

    BusyIndicator {
        objectName: "connections-loading"
        anchors.centerIn: parent
        size: 32
        running: page.model.loading
        visible: running
    }

    Column {
        anchors.fill: parent
        visible: !page.model.loading

        Item {
            width: parent.width
            height: 64
            Row {
                id: segments
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: ["connActive", "connRecent"]
                    delegate: T.AbstractButton {
                        id: segment
                        required property int index
                        required property string modelData
                        objectName: "connections-segment-" + segment.index
                        readonly property bool chosen: page.model.segment === segment.index
                        implicitWidth: segment.implicitContentWidth + 32
                        implicitHeight: 40
                        Accessible.role: Accessible.PageTab
                        Accessible.name: Localization.texts.t(segment.modelData)
                        Accessible.selectable: true
                        Accessible.selected: segment.chosen
                        onClicked: page.model.segment = segment.index
                        background: Rectangle {
                            radius: 20
                            color: segment.chosen ? Theme.withAlpha(Theme.primary, 0.16) : "transparent"
                            border.width: 1
                            border.color: Theme.border
                        }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: Localization.texts.t(segment.modelData)
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: segment.chosen ? Theme.primary : Theme.textPrimary
                            font.pixelSize: 14
                        }
                    }
                }
            }
            Rectangle {
                anchors.left: segments.right
                anchors.leftMargin: 12
                anchors.right: closeAll.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                height: 40
                radius: 8
                color: "transparent"
                border.width: filterInput.activeFocus ? 2 : 1
                border.color: filterInput.activeFocus ? Theme.primary : Theme.border
                AppIcon {
                    id: searchIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: Theme.textSecondary
                }
                T.TextField {
                    id: filterInput
                    objectName: "connections-filter"
                    anchors.left: searchIcon.right
                    anchors.leftMargin: 6
                    anchors.right: clearButton.visible ? clearButton.left : parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    height: 36
                    verticalAlignment: TextInput.AlignVCenter
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    clip: true
                    Accessible.name: Localization.texts.t("filterConnectionsHint")
                    onTextChanged: page.model.filter = text
                    Text {
                        textFormat: Text.PlainText
                        anchors.fill: parent
                        verticalAlignment: Text.AlignVCenter
                        visible: filterInput.text === ""
                        text: Localization.texts.t("filterConnectionsHint")
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                }
                T.AbstractButton {
                    id: clearButton
                    objectName: "connections-filter-clear"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    visible: filterInput.text !== ""
                    Accessible.role: Accessible.Button
                    Accessible.name: Localization.texts.t("close")
                    onClicked: filterInput.text = ""
                    contentItem: AppIcon { name: "clear"; size: 18; color: Theme.textSecondary }
                }
            }
            Button {
                id: closeAll
                objectName: "connections-close-all"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                filled: false
                iconName: "clear_all"
                iconSize: 24
                Accessible.name: Localization.texts.t("close")
                onClicked: page.model.closeAllConnections()
            }
        }

        Item {
            width: parent.width
            height: parent.height - 64
            NullStatus {
                objectName: "connections-empty"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: page.model.empty
                text: Localization.texts.t("nullTip", [Localization.texts.t("connections")])
            }
            ListView {
                id: list
                objectName: "connections-list"
                anchors.fill: parent
                visible: !page.model.empty
                clip: true
                model: page.model
                reuseItems: true
                CommonScrollBar.vertical: CommonScrollBar { autoHide: true }
                delegate: T.SwipeDelegate {
                    id: row
                    required property int index
                    required property string desc
                    required property string chain
                    required property string upload
                    required property string download
                    required property string age
                    required property string processName
                    objectName: "connection-row-" + row.index
                    width: list.width
                    implicitHeight: row.contentItem.implicitHeight + row.topPadding + row.bottomPadding
                    padding: 16
                    topPadding: 10
                    bottomPadding: 10
                    Accessible.role: Accessible.ListItem
                    Accessible.name: row.desc
                    Accessible.description: row.chain
                    swipe.enabled: page.model.segment === 0
                    swipe.right: Rectangle {
                        width: row.width
                        height: row.height
                        anchors.right: parent.right
                        color: Theme.withAlpha(Theme.danger, 0.16)
                        AppIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 24
                            anchors.verticalCenter: parent.verticalCenter
                            name: "close"
                            color: Theme.danger
                        }
                    }
                    swipe.onCompleted: page.model.closeRow(row.index)
                    ListView.onReused: row.swipe.close()
                    background: Rectangle { color: Theme.dark ? Theme.surface : "#FFFFFF" }
                    contentItem: Column {
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: row.desc
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textPrimary
                            font.pixelSize: 16
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: row.chain
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.primary
                            font.pixelSize: 12
                        }
                        Item {
                            width: parent.width
                            height: 20
                            Row {
                                spacing: 4
                                anchors.verticalCenter: parent.verticalCenter
                                AppIcon { name: "arrow_upward"; size: 14; color: Theme.textSecondary }
                                Text {
                                    textFormat: Text.PlainText
                                    text: row.upload
                                    color: Theme.textSecondary
                                    font.pixelSize: 12
                                }
                                Item { width: 8; height: 1 }
                                AppIcon { name: "arrow_downward"; size: 14; color: Theme.textSecondary }
                                Text {
                                    textFormat: Text.PlainText
                                    text: row.download
                                    color: Theme.textSecondary
                                    font.pixelSize: 12
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.age
                                color: Theme.textSecondary
                                font.pixelSize: 12
                            }
                        }
                        Row {
                            visible: row.processName !== ""
                            spacing: 4
                            width: parent.width
                            AppIcon { name: "apps"; size: 14; color: Theme.textSecondary }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width - 18
                                text: row.processName
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.textSecondary
                                font.pixelSize: 12
                                TapHandler { onLongPressed: page.model.copyProcess(row.index) }
                            }
                        }
                    }
                }
            }
        }
    }
}
