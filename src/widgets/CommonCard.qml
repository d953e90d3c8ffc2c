import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A selectable card: `plain` (outlined) or `filled`. Disabled without a
// press handler (`pressable` false) but drawn the same. Optionally fades and
// grows in when first shown.
T.AbstractButton {
    id: card
    property bool isSelected: false
    property bool filled: false
    property real radius: 12
    property bool pressable: true
    property bool enterAnimated: false
    default property alias content: holder.data
    readonly property bool active: card.hovered || card.visualFocus || card.down

    enabled: card.pressable
    hoverEnabled: true
    // A card without a press handler only holds its content, which
    // assistive technology finds on its own.
    Accessible.ignored: !card.pressable
    Accessible.selected: card.isSelected
    padding: 0
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // Declared here and handed over: an id inside the deferred content item
    // is not allowed.
    Item {
        id: holder
        clip: true
    }
    contentItem: holder
    background: Rectangle {
        objectName: "card-background"
        radius: card.radius
        antialiasing: true
        color: CommonLook.cardBackground(card.filled, card.isSelected, Theme.revision)
        border.width: card.filled ? 0 : 1
        border.color: CommonLook.cardBorder(card.filled, card.isSelected, card.active, Theme.revision)
    }

    opacity: card.enterAnimated ? enter.progress : 1
    scale: card.enterAnimated ? enter.scale : 1
    FadeScaleEnter {
        id: enter
        running: card.enterAnimated
    }
}
