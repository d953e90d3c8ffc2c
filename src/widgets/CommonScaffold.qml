pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The frame of a page: a bar (title, leading control, actions, search and
// selection modes), keyword chips, the body, a floating button and a thin
// progress line while a long task runs. Pages inside reach the frame's state
// through `CommonScaffoldState.state`.
Rectangle {
    id: scaffold
    // What the view is built with.
    property alias title: frameState.title
    property alias actions: frameState.viewActions
    // A ready-made bar replacing the frame's own (no search or edit mode).
    property Component appBar: null
    property Component leading: null
    // The pushed-page form: a back button that emits `back`.
    property bool showBack: false
    // A close button after the actions that emits `closeRequested`.
    property bool showClose: false
    readonly property CommonScaffoldState scaffoldState: frameState
    default property alias body: bodyLayer.data

    signal back()
    signal closeRequested()

    color: Theme.bgTop

    CommonScaffoldState {
        id: frameState
    }

    // While searching or editing, back ends the mode instead of the page.
    ComponentHost {
        active: frameState.blocksBack
        sourceComponent: SystemBackBlock {}
    }
    Shortcut {
        // The linter of Qt 6.4 does not know the StandardKey enumeration.
        sequences: [StandardKey.Back, "Esc"] // qmllint disable unqualified
        enabled: frameState.blocksBack && !DialogService.open
        onActivated: frameState.requestBack()
    }
    TapHandler {
        acceptedButtons: Qt.BackButton
        enabled: frameState.blocksBack
        onTapped: frameState.requestBack()
    }

    Item {
        id: barArea
        objectName: "scaffold-bar"
        width: parent.width
        height: 56

        ComponentHost {
            anchors.fill: parent
            active: scaffold.appBar !== null
            sourceComponent: scaffold.appBar
        }
        Rectangle {
            id: bar
            anchors.fill: parent
            visible: scaffold.appBar === null
            color: frameState.searching ? (Theme.dark ? "#212121" : "#FFFFFF")
                                        : (Theme.themed ? Theme.appBar.background : "transparent")
            readonly property color iconColor: frameState.searching ? "#9E9E9E"
                                               : (Theme.themed ? Theme.appBar.foreground : Theme.textPrimary)
            // A skin's theme centres the title on the bar, as far as the
            // controls on either side leave room.
            readonly property bool titleCentred: Theme.themed && Theme.appBar.centerTitle
            readonly property real titleStart: leadingRow.x + leadingRow.width + (leadingRow.width > 0 ? 8 : 16)
            readonly property real titleInset: Math.max(bar.titleStart, bar.width - actionRow.x)

            Row {
                id: leadingRow
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                Button {
                    objectName: "scaffold-close-edit"
                    visible: frameState.leadingKind === CommonScaffoldState.CloseEdit
                    filled: false
                    Accessible.name: Localization.texts.t("close")
                    iconName: "close"
                    iconSize: 24
                    iconColor: bar.iconColor
                    onClicked: frameState.exitEdit()
                }
                Button {
                    objectName: "scaffold-leave-search"
                    visible: frameState.leadingKind === CommonScaffoldState.LeaveSearch
                    filled: false
                    Accessible.name: Localization.texts.t("back")
                    iconName: "arrow_back"
                    iconSize: 24
                    iconColor: bar.iconColor
                    onClicked: frameState.leaveSearch()
                }
                Button {
                    objectName: "scaffold-back"
                    visible: frameState.leadingKind === CommonScaffoldState.View && scaffold.showBack
                             && scaffold.leading === null
                    filled: false
                    Accessible.name: Localization.texts.t("back")
                    iconName: "arrow_back"
                    iconSize: 24
                    iconColor: bar.iconColor
                    onClicked: scaffold.back()
                }
                ComponentHost {
                    active: frameState.leadingKind === CommonScaffoldState.View && scaffold.leading !== null
                    sourceComponent: scaffold.leading
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "scaffold-title"
                visible: !frameState.searching
                x: bar.titleCentred ? bar.titleInset : bar.titleStart
                width: Math.max(0, bar.titleCentred ? bar.width - 2 * bar.titleInset : actionRow.x - bar.titleStart)
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: bar.titleCentred ? Text.AlignHCenter : Text.AlignLeft
                text: frameState.shownTitle
                color: Theme.themed ? Theme.appBar.title.color : Theme.textPrimary
                font.pixelSize: Theme.themed ? Theme.appBar.title.size : 20
                font.weight: Theme.themed ? Theme.appBar.title.weight : Font.Medium
                font.letterSpacing: Theme.themed ? Theme.appBar.title.letterSpacing : 0
                elide: Text.ElideRight
            }
            T.TextField {
                id: searchField
                objectName: "scaffold-search"
                visible: frameState.searching
                anchors.left: leadingRow.right
                anchors.leftMargin: 8
                anchors.right: actionRow.left
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: Math.max(contentHeight, 24)
                padding: 0
                text: frameState.searchText
                color: Theme.textPrimary
                font.pixelSize: 20
                selectionColor: Theme.withAlpha(Theme.primary, 0.3)
                Accessible.name: Localization.texts.t("search")
                Accessible.searchEdit: true
                onTextEdited: frameState.searchText = searchField.text
                onVisibleChanged: if (visible) searchField.forceActiveFocus()
                Text {
                    textFormat: Text.PlainText
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: searchField.text === ""
                    text: Localization.texts.t("search")
                    color: Theme.textDim
                    font.pixelSize: 20
                }
            }

            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Button {
                    objectName: "scaffold-search-button"
                    visible: frameState.hasSearch && !frameState.searching
                    filled: false
                    Accessible.name: Localization.texts.t("search")
                    iconName: "search"
                    iconSize: 24
                    iconColor: bar.iconColor
                    onClicked: frameState.enterSearch()
                }
                Button {
                    objectName: "scaffold-clear-search"
                    visible: frameState.searching
                    filled: false
                    Accessible.name: Localization.texts.t("close")
                    iconName: "close"
                    iconSize: 24
                    iconColor: bar.iconColor
                    onClicked: frameState.clearSearch()
                }
                Button {
                    objectName: "scaffold-close"
                    visible: scaffold.showClose && !frameState.searching
                    filled: false
                    Accessible.name: Localization.texts.t("close")
                    iconName: "close"
                    iconSize: 24
                    iconColor: bar.iconColor
                    onClicked: scaffold.closeRequested()
                }
                Repeater {
                    model: frameState.shownActions
                    delegate: Loader {
                        required property string modelData
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        source: modelData
                    }
                }
            }
        }
        LinearProgress {
            objectName: "scaffold-progress"
            anchors.bottom: parent.bottom
            width: parent.width
            visible: frameState.loading
        }
    }

    Column {
        anchors.top: barArea.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Flow {
            id: keywordStrip
            objectName: "scaffold-keywords"
            width: parent.width
            visible: frameState.keywords.length > 0
            padding: visible ? 16 : 0
            spacing: 8
            Repeater {
                model: frameState.keywords
                delegate: CommonChip {
                    required property string modelData
                    type: "delete"
                    label: modelData
                    onActivated: frameState.removeKeyword(modelData)
                }
            }
            // The page hears which keywords the strip shows, once drawn. (The
            // linter of Qt 6.4 takes Qt.callLater for a property, hence the
            // directives.)
            Component.onCompleted: Qt.callLater(frameState.keywordsShown) // qmllint disable type
            Connections {
                target: frameState
                function onKeywordsChanged() {
                    Qt.callLater(frameState.keywordsShown) // qmllint disable type
                }
            }
        }
        Item {
            id: bodyLayer
            width: parent.width
            height: parent.height - (keywordStrip.visible ? keywordStrip.height : 0)
        }
    }

    FadeScaleBox {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        source: frameState.floatingActionButton
    }
}
