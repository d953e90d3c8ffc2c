import QtQuick
import QtQml.Models
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The entry card and the delegates reach the page's ids. Bound components
// would let the linter follow them, but in this Qt the lifted entry's
// delegate then no longer outlives its place scrolling out of view (its
// release is lost), so the ids stay unbound.
// qmllint disable unqualified

// Edits an ordered list of texts: a card per entry (tap to edit, the bin to
// delete, press and hold to drag it to another place), the add button, and
// the empty-state text for no entries. Every change goes to `model`'s owner.
FloatLayout {
    id: page
    required property ListInputModel model
    readonly property real rowHeight: 80

    // One entry's card: its text and the bin. The press of a list entry
    // edits it, press and hold lifts it (`held`, `dragged`, `dropped`).
    component EntryCard: CommonCard {
        id: entryCard
        property string entryText
        property bool draggable: true
        signal held(real y)
        signal dragged(real y)
        signal dropped()

        radius: 12
        // Only a frame: assistive technology finds the entry's row, its
        // edit press and its delete button.
        Accessible.ignored: true
        MouseArea {
            objectName: "entry-press"
            width: entryCard.width
            height: entryCard.height
            enabled: entryCard.draggable
            Accessible.role: Accessible.Button
            Accessible.name: Localization.texts.t("edit")
            Accessible.description: entryCard.entryText
            Accessible.onPressAction: if (entryCard.draggable) page.model.edit(entryCard.entryText)
            preventStealing: reorder.draggedIndex >= 0
            onClicked: page.model.edit(entryCard.entryText)
            onPressAndHold: mouse => entryCard.held(mapToItem(list, mouse.x, mouse.y).y)
            onPositionChanged: mouse => entryCard.dragged(mapToItem(list, mouse.x, mouse.y).y)
            onReleased: entryCard.dropped()
            onCanceled: entryCard.dropped()
        }
        ListItem {
            width: entryCard.width
            height: entryCard.height
            title: entryCard.entryText
            tappable: false
            // Room for the delete button, which stands over the row: a row
            // that takes no taps disables what it holds.
            trailing: Component { Item { implicitWidth: deleteButton.width; implicitHeight: deleteButton.height } }
        }
        Button {
            id: deleteButton
            objectName: "entry-delete"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            enabled: entryCard.draggable
            filled: false
            Accessible.name: Localization.texts.t("delete")
            Accessible.description: entryCard.entryText
            iconName: "delete_outline"
            iconSize: 22
            iconColor: Theme.textSecondary
            onClicked: page.model.remove(entryCard.entryText)
        }
    }

    NullStatus {
        anchors.fill: parent
        visible: page.model.items.length === 0
        text: Localization.texts.t("noData")
    }
    ListView {
        id: list
        objectName: "list-input-list"
        anchors.fill: parent
        visible: page.model.items.length > 0
        bottomMargin: 80
        interactive: reorder.draggedIndex < 0
        CommonScrollBar.vertical: CommonScrollBar { autoHide: true }

        // Dragging an entry: the lifted one follows the pointer, the ones it
        // passes move aside, and the list scrolls while it is held past an
        // edge.
        ReorderDrag {
            id: reorder
            objectName: "list-input-drag"
            rowHeight: page.rowHeight
            count: list.count
            viewportHeight: list.height
            contentY: list.contentY
            minContentY: list.originY - list.topMargin
            maxContentY: Math.max(list.originY - list.topMargin,
                                  list.originY + list.contentHeight + list.bottomMargin - list.height)
            onScrollRequested: y => list.contentY = y
            onReordered: (from, to) => page.model.reorder(from, to)
        }

        model: DelegateModel {
            model: page.model.items
            delegate: Item {
                id: entry
                required property int index
                required property string modelData
                readonly property bool lifted: reorder.draggedIndex === entry.index
                // Where the entry stands while another one is dragged past it.
                readonly property real shift: reorder.shiftFor(entry.index, reorder.draggedIndex, reorder.targetIndex)
                objectName: "entry-" + index
                width: list.width
                height: page.rowHeight
                // The lifted entry keeps its press while the list scrolls its
                // place out of view; the list no longer draws it there, so
                // the lifted card above the list shows it meanwhile.
                DelegateModel.inPersistedItems: entry.lifted

                EntryCard {
                    x: 16
                    y: 8 + entry.shift
                    width: entry.width - 32
                    height: entry.height - 16
                    opacity: entry.lifted ? 0 : 1
                    entryText: entry.modelData
                    Behavior on y {
                        NumberAnimation { duration: 200; easing.type: Easing.InOutCubic }
                    }
                    onHeld: y => reorder.start(entry.index, y)
                    onDragged: y => {
                        if (entry.lifted)
                            reorder.move(y)
                    }
                    onDropped: if (entry.lifted) reorder.finish()
                }
            }
        }
    }
    // The lifted entry, under the pointer, grown to 102 %.
    EntryCard {
        objectName: "list-input-lifted"
        visible: reorder.draggedIndex >= 0
        draggable: false
        x: list.x + 16
        y: list.y + list.originY + reorder.draggedIndex * page.rowHeight - list.contentY + 8 + reorder.dragOffset
        width: list.width - 32
        height: page.rowHeight - 16
        entryText: reorder.draggedIndex >= 0 ? page.model.items[reorder.draggedIndex] : ""
        scale: Transitions.liftScale(1)
    }

    floatingChild: T.RoundButton {
        objectName: "list-input-add"
        implicitWidth: 56
        implicitHeight: 56
        Accessible.name: Localization.texts.t("add")
        onClicked: page.model.add()
        contentItem: AppIcon {
            name: "add"
            size: 24
            color: Theme.onPrimary
        }
        background: Rectangle {
            radius: 16
            color: Theme.primary
        }
    }
}
