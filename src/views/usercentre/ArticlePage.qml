pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// One article above the shell: a bar with back and the title, the title
// large, the category chip and the date, then the content: the web view
// placed over the content area, or the rich text with its images, or the
// plain body. The content keeps the theme it was opened in.
Rectangle {
    id: page
    required property ArticlePageModel model
    readonly property color contentBackground: page.model.dark ? "#1e1e1e" : "#ffffff"
    readonly property color contentText: page.model.dark ? "#e0e0e0" : "#1a1a1a"

    color: Theme.bgTop

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            objectName: "article-back"
            x: 4
            width: 44
            height: bar.height
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("back")
            Accessible.focusable: true
            Accessible.onPressAction: Router.pop()
            AppIcon {
                anchors.centerIn: parent
                name: "arrow_back"
                size: 22
                color: Theme.textPrimary
            }
            TapHandler { onTapped: Router.pop() }
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 56
            anchors.right: parent.right
            anchors.rightMargin: 56
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: page.model.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    Column {
        id: header
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        spacing: 10
        Text {
            objectName: "article-title"
            Accessible.role: Accessible.Heading
            Accessible.name: page.model.title
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.model.title
            font.pixelSize: 22
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Row {
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(chipText.implicitWidth + 16, header.width * 0.6)
                height: 22
                radius: 11
                color: Theme.withAlpha(Theme.primary, 0.12)
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    width: parent.width - 16
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: page.model.category
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "schedule"
                size: 14
                color: Theme.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: page.model.date
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.withAlpha(Theme.textPrimary, 0.1)
        }
    }

    Rectangle {
        id: content
        objectName: "article-content"
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        color: page.model.face === "web" || page.model.face === "rich" || page.model.face === "plain"
               ? page.contentBackground : "transparent"

        BusyIndicator {
            objectName: "article-loading"
            anchors.centerIn: parent
            visible: page.model.face === "loading" || page.model.face === "preparing"
            size: 28
            color: Theme.primary
        }

        // One view while the first load has failed.
        Repeater {
            model: page.model.face === "failed" && page.model.loadFailed !== null ? 1 : 0
            delegate: LoadFailedView {
                objectName: "article-load-failed"
                width: content.width
                height: content.height
                model: page.model.loadFailed
            }
        }

        Text {
            objectName: "article-no-content"
            visible: page.model.face === "noContent"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 40
            text: Localization.texts.t("docsNoContent")
            font.pixelSize: 15
            color: Theme.textSecondary
        }

        // The web view module places its view over this item.
        ArticleWebArea {
            objectName: "article-web"
            anchors.fill: parent
            model: page.model
            active: page.model.face === "web"
        }

        Flickable {
            id: flick
            objectName: "article-rich"
            visible: page.model.face === "rich" || page.model.face === "plain"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                x: 16
                y: 16
                width: flick.width - 32
                spacing: 12
                // Two items, each with a format of its own: one whose format
                // followed the face could parse the raw body as rich text
                // for as long as its text binding had not caught up.
                TextEdit {
                    objectName: "article-text"
                    visible: page.model.face === "rich"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.Wrap
                    Accessible.name: page.model.title !== "" ? page.model.title : Localization.texts.t("mineDocsCenter")
                    // Only ever the filtered fragment.
                    text: page.model.fragmentHtml
                    color: page.contentText
                    selectionColor: Theme.withAlpha(Theme.primary, 0.3)
                    font.pixelSize: 14
                    onLinkActivated: (link) => page.model.openLink(link)
                }
                TextEdit {
                    objectName: "article-plain-text"
                    visible: page.model.face === "plain"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    Accessible.name: page.model.title !== "" ? page.model.title : Localization.texts.t("mineDocsCenter")
                    text: page.model.face === "plain" ? page.model.plainText : ""
                    color: page.contentText
                    selectionColor: Theme.withAlpha(Theme.primary, 0.3)
                    font.pixelSize: 14
                }
                Repeater {
                    model: page.model.face === "rich" ? page.model.images : []
                    delegate: Image {
                        required property string modelData
                        objectName: "article-image"
                        width: column.width
                        height: status === Image.Ready ? Math.min(implicitHeight, implicitHeight * width / Math.max(1, implicitWidth)) : 0
                        visible: status === Image.Ready
                        fillMode: Image.PreserveAspectFit
                        horizontalAlignment: Image.AlignLeft
                        asynchronous: true
                        source: modelData
                    }
                }
            }
        }
    }
}
