import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// Edits an ordered list of texts: a card per entry (tap to edit, the bin to
// delete, press and hold to drag it to another place), the add button, and
// the empty-state text for no entries. Every change goes to `model`'s owner.
FloatLayout {
    id: page
    required property ListInputModel model
    readonly property real rowHeight: 80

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
        model: page.model.items
        bottomMargin: 80
        interactive: list.draggedIndex < 0
        CommonScrollBar.vertical: CommonScrollBar { autoHide: true }

        property int draggedIndex: -1
        property real dragOffset: 0

        delegate: Item {
            id: entry
            required property int index
            required property string modelData
            readonly property bool lifted: list.draggedIndex === entry.index
            objectName: "entry-" + index
            width: list.width
            height: page.rowHeight
            z: entry.lifted ? 2 : 1

            CommonCard {
                id: card
                x: 16
                y: 8 + (entry.lifted ? list.dragOffset : 0)
                width: entry.width - 32
                height: entry.height - 16
                radius: 12
                scale: entry.lifted ? Transitions.liftScale(1) : 1
                Behavior on scale {
                    NumberAnimation { duration: 150; easing.type: Easing.InOutCubic }
                }
                // A tap edits; press and hold lifts the entry, which then
                // follows the pointer and lands on the row under it.
                MouseArea {
                    objectName: "entry-press"
                    width: card.width
                    height: card.height
                    preventStealing: entry.lifted
                    property real startY: 0
                    onClicked: page.model.edit(entry.modelData)
                    onPressAndHold: mouse => {
                        startY = mapToItem(list, mouse.x, mouse.y).y
                        list.dragOffset = 0
                        list.draggedIndex = entry.index
                    }
                    onPositionChanged: mouse => {
                        if (entry.lifted)
                            list.dragOffset = mapToItem(list, mouse.x, mouse.y).y - startY
                    }
                    onReleased: if (entry.lifted) list.drop()
                    onCanceled: if (entry.lifted) list.drop()
                }
                ListItem {
                    width: card.width
                    height: card.height
                    title: entry.modelData
                    tappable: false
                    trailing: Component {
                        Button {
                            objectName: "entry-delete"
                            filled: false
                            iconName: "delete_outline"
                            iconSize: 22
                            iconColor: Theme.textSecondary
                            onClicked: page.model.remove(entry.modelData)
                        }
                    }
                }
            }
        }

        function drop() {
            const from = list.draggedIndex
            const to = Math.max(0, Math.min(page.model.items.length - 1,
                                            from + Math.round(list.dragOffset / page.rowHeight)))
            list.draggedIndex = -1
            list.dragOffset = 0
            if (to !== from)
                page.model.reorder(from, to)
        }
    }

    floatingChild: T.RoundButton {
        objectName: "list-input-add"
        implicitWidth: 56
        implicitHeight: 56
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
