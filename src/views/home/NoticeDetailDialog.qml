pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The notice dialog: header (counter, title tile, close), one notice or a
// pager with its navigation bar, and, from the start-up pop-up, a footer with
// the never-again and not-today choices, applied however the dialog closes.
Item {
    id: root
    required property NoticeDialogModel model

    readonly property bool compact: root.height < 520
    readonly property color accent: Theme.zuviTone("#29c9f2", Theme.revision)
    readonly property color secondary: "#ffdd6b"
    readonly property color accentInk: "#06304a"
    // The window the dialog was last shown in: a moment after the dialog has
    // gone, however it was closed, the keyboard focus is taken away there.
    property var shownIn: null
    readonly property var window: root.Window.window
    onWindowChanged: if (root.window) root.shownIn = root.window
    Component.onDestruction: KeyboardFocus.removeSoon(root.shownIn)

    readonly property real maxCardHeight: root.compact
        ? root.height - 16
        : Math.min(root.height - 16, Math.max(420, Math.min(600, root.height * 0.7)))

    // One notice: its title, time, text and images, scrolling.
    component NoticePage: Flickable {
        id: flick
        property var page: ({ "title": "", "time": "", "html": "", "images": [] })
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 8
        boundsBehavior: Flickable.StopAtBounds
        implicitHeight: column.implicitHeight + 8
        Column {
            id: column
            x: 20
            width: flick.width - 40
            spacing: 8
            Text {
                visible: flick.page.title !== ""
                width: parent.width
                text: flick.page.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 17
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            Text {
                textFormat: Text.PlainText
                text: flick.page.time
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            TextEdit {
                objectName: "notice-content"
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                // The notice's text, named by its title.
                Accessible.name: flick.page.title !== "" ? flick.page.title : Localization.texts.t("notice")
                text: flick.page.html
                color: Theme.textPrimary
                font.pixelSize: 14
                onLinkActivated: (link) => root.model.openLink(link)
            }
            Button {
                objectName: "notice-show-images"
                visible: flick.page.images.length > 0 && !root.model.imagesShown
                filled: false
                iconName: "image"
                text: Localization.texts.t("noticeShowImages")
                height: 32
                onClicked: root.model.showImages()
            }
            Repeater {
                model: root.model.imagesShown ? flick.page.images : []
                delegate: Image {
                    required property string modelData
                    objectName: "notice-image"
                    width: column.width
                    height: status === Image.Ready ? implicitHeight * width / Math.max(1, implicitWidth) : 0
                    visible: status === Image.Ready
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: modelData
                }
            }
        }
    }

    Rectangle {
        id: card
        objectName: "notice-dialog"
        anchors.centerIn: parent
        width: root.width > 600 ? Math.min(560, root.width - 32) : root.width - 32
        height: Math.min(root.maxCardHeight, header.height + bodyHolder.implicitHeight + footer.height + 24)
        radius: Theme.zuviR(20, Theme.revision)
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
        clip: true
        opacity: 0
        Component.onCompleted: fade.start()
        NumberAnimation { id: fade; target: card; property: "opacity"; to: 1; duration: 300; easing.type: Easing.InOutQuad }
        TapHandler { }

        Item {
            id: header
            width: parent.width
            height: 56

            Rectangle {
                objectName: "notice-dialog-counter"
                visible: root.model.count > 1
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: counterText.implicitWidth + 16
                height: 24
                radius: 12
                color: Theme.surfaceAlt
                Text {
                    id: counterText
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: (root.model.currentIndex + 1) + " / " + root.model.count
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    width: 28
                    height: 28
                    radius: 8
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: root.secondary }
                        GradientStop { position: 1; color: root.accent }
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        name: "campaign"
                        size: 18
                        color: root.accentInk
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Localization.texts.t("notice")
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
            Rectangle {
                id: closeButton
                objectName: "notice-dialog-close"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 16
                color: Theme.surfaceAlt
                AppIcon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 18
                    color: Theme.textSecondary
                }
                function dismiss() {
                    KeyboardFocus.remove(root)
                    DialogService.dismiss()
                }
                TapHandler {
                    onTapped: closeButton.dismiss()
                }
                Accessible.role: Accessible.Button
                Accessible.name: Localization.texts.t("close")
                Accessible.focusable: true
                Accessible.onPressAction: closeButton.dismiss()
            }
        }

        Item {
            id: bodyHolder
            y: header.height
            width: parent.width
            height: card.height - header.height - footer.height - 16
            // Several notices: the pager keeps its full height on every page
            // (a longer one scrolls inside it), so the card does not jump as
            // the pages turn.
            implicitHeight: root.model.count > 1 ? pager.pageHeight + navBar.height
                                                 : (single.item ? single.item.implicitHeight : 0)

            ComponentHost {
                id: single
                active: root.model.count === 1
                anchors.fill: parent
                sourceComponent: NoticePage {
                    page: root.model.pages[0]
                }
            }

            ListView {
                id: pager
                objectName: "notice-pager"
                visible: root.model.count > 1
                width: parent.width
                height: parent.height - navBar.height
                readonly property real pageHeight: 280
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                highlightMoveDuration: 280
                boundsBehavior: Flickable.DragOverBounds
                clip: true
                model: root.model.count > 1 ? root.model.pages : []
                currentIndex: root.model.currentIndex
                // A swipe moves the page; a model reset (theme change) does not.
                onMovementEnded: root.model.currentIndex = pager.currentIndex
                // A page wholly beside the view (the one the list keeps ready
                // for a swipe) stays out of the scene, which every frame walks,
                // until a swipe or a turn brings a pixel of it in.
                delegate: NoticePage {
                    id: notice
                    required property var modelData
                    width: pager.width
                    height: pager.height
                    page: modelData
                    visible: notice.x + notice.width > pager.contentX && notice.x < pager.contentX + pager.width
                }
            }

            Item {
                id: navBar
                visible: root.model.count > 1
                anchors.bottom: parent.bottom
                width: parent.width
                height: root.model.count > 1 ? 40 : 0
                Button {
                    objectName: "notice-previous"
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    filled: false
                    iconName: "chevron_left"
                    enabled: root.model.currentIndex >= 1
                    onClicked: root.model.previous()
                    Accessible.name: Localization.texts.t("xboardPrevious")
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Repeater {
                        model: root.model.count
                        delegate: Rectangle {
                            required property int index
                            width: index === root.model.currentIndex ? 18 : 6
                            height: 6
                            radius: 3
                            color: index === root.model.currentIndex ? root.BrandHomeScope.primary : Theme.border
                            Behavior on width { NumberAnimation { duration: 200 } }
                        }
                    }
                }
                Button {
                    objectName: "notice-next"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    filled: false
                    iconName: "chevron_right"
                    enabled: root.model.currentIndex < root.model.count - 1
                    onClicked: root.model.next()
                    Accessible.name: Localization.texts.t("xboardNext")
                }
            }
        }

        Column {
            id: footer
            objectName: "notice-footer"
            visible: root.model.showFooter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            x: 20
            width: parent.width - 40
            height: visible ? implicitHeight : 0
            spacing: 4
            Rectangle { width: parent.width; height: 1; color: Theme.border }
            Repeater {
                model: [
                    { "key": "noticeDontShowAgain", "name": "notice-dont-show-again" },
                    { "key": "noticeSuppressToday", "name": "notice-suppress-today" }
                ]
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool value: row.index === 0 ? root.model.dontShowAgain : root.model.suppressToday
                    objectName: row.modelData.name
                    width: footer.width
                    height: 36
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: rowText.text
                    Accessible.checkable: true
                    Accessible.checked: row.value
                    Accessible.focusable: true
                    Accessible.onPressAction: row.set(!row.value)
                    Accessible.onToggleAction: row.set(!row.value)
                    CommonCheckBox {
                        id: box
                        anchors.verticalCenter: parent.verticalCenter
                        value: row.value
                        // The whole row, the box included, takes the tap.
                        enabled: false
                        Accessible.ignored: true
                    }
                    Text {
                        id: rowText
                        anchors.left: box.right
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: Localization.texts.t(row.modelData.key)
                        font.pixelSize: 14
                        color: Theme.textPrimary
                    }
                    function set(v) {
                        if (row.index === 0)
                            root.model.dontShowAgain = v
                        else
                            root.model.suppressToday = v
                    }
                    TapHandler { onTapped: row.set(!row.value) }
                }
            }
            // A primary button like every other: the scope's primary with its
            // light ink (the tile's dark ink read badly on the blue fill).
            Button {
                objectName: "notice-confirm"
                width: parent.width
                height: 44
                text: Localization.texts.t("iUnderstand")
                onClicked: {
                    root.model.confirm()
                    KeyboardFocus.remove(root)
                    DialogService.close(true)
                }
            }
        }
    }
}
