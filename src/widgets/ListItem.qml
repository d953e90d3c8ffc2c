pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A settings row: leading view, title and subtitle, trailing view, and what
// a tap does by `rowKind`:
//   "plain"   emits `tapped` (not tappable without a handler: `tappable`)
//   "switch"  a switch at the end; a tap flips it: `toggledTo(!checked)`
//   "radio"   a radio at the start; a tap emits `radioChosen(false)`, the
//             radio pressed while selected `radioChosen(true)` (none)
//   "options" opens the options dialog: `optionAnswered(index or -1)`
//   "input"   opens the text dialog: `inputAnswered(given, text)`; with an
//             `inputTarget` (a view model) that model checks the text and
//             takes the answer by `inputId` (see InputRowAction)
//   "open"    opens `openPage` framed with the title: growing out of the row in
//             the mobile view, else in a side sheet (blurred behind: `blur`)
// Drawn by the skin's row kit when it has one, else in the default look.
Item {
    id: row
    property string rowKind: "plain"
    property Component leading: null
    /// A leading icon by name, used when there is no leading view: a skin's
    /// kit may draw it on a coloured tile. Its colour, transparent for none
    /// (the kit picks one; the default look uses the primary).
    property string icon: ""
    property color iconColor: "transparent"
    property Component trailing: null
    property string title: ""
    property string subtitle: ""
    property real leftPadding: 16
    property real rightPadding: 16
    property real horizontalTitleGap: 16
    property bool tappable: true
    property color subtitleColor: Theme.textSecondary
    // switch and radio
    property bool checked: false
    // options and input
    property string dialogTitle: row.title
    property list<string> options
    property int optionIndex: -1
    property string inputValue: ""
    property string resetValue: ""
    property bool hasResetValue: false
    property var validator: null
    property QtObject inputTarget: null
    property string inputId: ""
    // open. Not named `page`: inside a delegate a row's property shadows the
    // `page` id pages give their root, and handlers reached the wrong object.
    property url openPage
    property bool blur: true

    readonly property bool navigates: row.rowKind === "options" || row.rowKind === "input" || row.rowKind === "open"
    readonly property Component shownLeading: row.rowKind === "radio" ? radio : row.leading
    readonly property Component shownTrailing: row.rowKind === "switch" ? toggle : row.trailing

    signal tapped()
    signal toggledTo(bool value)
    signal radioChosen(bool none)
    signal optionAnswered(int index)
    signal inputAnswered(bool given, string text)

    function activate() {
        switch (row.rowKind) {
        case "switch": row.toggledTo(!row.checked); break
        case "radio": row.radioChosen(false); break
        case "options": optionsAction.open(); break
        case "input": inputAction.open(); break
        case "open": SheetService.openFromRow(row.openPage, row.title, row, row.Window.width, row.blur); break
        default: row.tapped()
        }
    }

    implicitWidth: 320
    implicitHeight: RowKit.hasKit ? kitRow.implicitHeight : Math.max(56, tile.implicitHeight)

    OptionsRowAction {
        id: optionsAction
        title: row.dialogTitle
        texts: row.options
        selectedIndex: row.optionIndex
        onAnswered: index => row.optionAnswered(index)
    }
    InputRowAction {
        id: inputAction
        title: row.dialogTitle
        value: row.inputValue
        resetValue: row.resetValue
        hasResetValue: row.hasResetValue
        validator: row.validator
        target: row.inputTarget
        inputId: row.inputId
        onAnswered: (given, text) => row.inputAnswered(given, text)
    }

    Component {
        id: radio
        T.RadioButton {
            objectName: "list-item-radio"
            implicitWidth: 24
            implicitHeight: 24
            padding: 0
            checked: row.checked
            Accessible.name: row.title
            // Selecting the selected one again reports none.
            onClicked: row.radioChosen(row.checked)
            indicator: Rectangle {
                implicitWidth: 20
                implicitHeight: 20
                x: 2
                y: 2
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: row.checked ? row.BrandHomeScope.primary : Theme.textSecondary
                Rectangle {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    visible: row.checked
                    color: row.BrandHomeScope.primary
                }
            }
        }
    }
    Component {
        id: toggle
        Loader {
            source: RowKit.toggle != "" ? RowKit.toggle : "CommonSwitch.qml"
            onLoaded: {
                item.objectName = "list-item-switch"
                item.checked = Qt.binding(() => row.checked)
                item.text = Qt.binding(() => row.title)
                // The default switch flips itself and reports no value; a
                // kit's switch shows `checked` as given and reports the flip.
                item.toggled.connect(value => row.toggledTo(typeof value === "boolean" ? value : item.checked))
            }
        }
    }

    Loader {
        id: kitRow
        objectName: "list-item-kit"
        width: parent.width
        // A row given more height than the kit's keeps its content centred.
        anchors.verticalCenter: parent.verticalCenter
        active: RowKit.hasKit
        source: RowKit.row
        onLoaded: {
            item.title = Qt.binding(() => row.title)
            item.subtitle = Qt.binding(() => row.subtitle)
            item.leading = Qt.binding(() => row.shownLeading)
            item.icon = Qt.binding(() => row.icon)
            item.iconColor = Qt.binding(() => row.iconColor)
            item.trailing = Qt.binding(() => row.shownTrailing)
            item.showsChevron = Qt.binding(() => row.navigates && row.shownTrailing === null)
            item.tappable = Qt.binding(() => row.rowKind !== "plain" || row.tappable)
            item.tapped.connect(row.activate)
        }
    }

    T.ItemDelegate {
        id: tile
        objectName: "list-item-tile"
        visible: !RowKit.hasKit
        width: parent.width
        height: parent.height
        enabled: row.rowKind !== "plain" || row.tappable
        // Rows with wrapped subtitles grow instead of clipping.
        implicitHeight: tile.contentItem.implicitHeight + tile.topPadding + tile.bottomPadding
        leftPadding: row.leftPadding
        rightPadding: row.rightPadding
        topPadding: 12
        bottomPadding: 12
        Accessible.name: row.title
        Accessible.description: row.subtitle
        Accessible.onPressAction: if (tile.enabled) row.activate()
        onClicked: row.activate()
        // Declared outside contentItem, so that the ids of its parts sit in no
        // deferred part.
        contentItem: tileContent
        Item {
            id: tileContent
            implicitHeight: Math.max(texts.implicitHeight, leadingLoader.implicitHeight, trailingLoader.implicitHeight)
            ComponentHost {
                id: leadingLoader
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: row.shownLeading ? row.shownLeading : row.icon !== "" ? leadingIcon : null
            }
            Component {
                id: leadingIcon
                AppIcon {
                    name: row.icon
                    size: 22
                    color: row.iconColor.a > 0 ? row.iconColor : row.BrandHomeScope.primary
                }
            }
            Column {
                id: texts
                anchors.left: leadingLoader.item ? leadingLoader.right : parent.left
                anchors.leftMargin: leadingLoader.item ? row.horizontalTitleGap : 0
                anchors.right: trailingLoader.item ? trailingLoader.left : parent.right
                anchors.rightMargin: trailingLoader.item ? 16 : 0
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: row.title
                    color: Theme.textPrimary
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: row.subtitle !== ""
                    text: row.subtitle
                    color: row.subtitleColor
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }
            ComponentHost {
                id: trailingLoader
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: row.shownTrailing
            }
        }
        background: Rectangle {
            color: tile.down ? Theme.withAlpha(Theme.textPrimary, 0.06)
                             : tile.hovered ? Theme.withAlpha(Theme.textPrimary, 0.03) : "transparent"
        }
    }
}
