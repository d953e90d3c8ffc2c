pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The language menu at the leading edge of the sign-in pages' title bar: a
// globe button; its menu lists the four languages, the current one in the
// primary colour with a check mark.
Item {
    id: selector
    required property LanguageSelectorModel model

    implicitWidth: 40
    implicitHeight: 40
    Accessible.role: Accessible.Button
    Accessible.name: selector.model.tooltip
    Accessible.focusable: true
    Accessible.onPressAction: menu.open()

    AppIcon {
        objectName: "language-selector-button"
        anchors.centerIn: parent
        name: "language"
        size: 22
        color: selector.ActionIconScope.color
    }
    TapHandler {
        onTapped: menu.open()
    }
    HoverHandler {
        id: hover
    }
    T.ToolTip {
        parent: selector
        visible: hover.hovered && !menu.visible
        delay: 500
        y: selector.height + 4
        padding: 8
        contentItem: Text {
            textFormat: Text.PlainText
            text: selector.model.tooltip
            color: Theme.onInverseSurface
            font.pixelSize: 12
        }
        background: Rectangle {
            radius: 4
            color: Theme.inverseSurface
        }
    }
    // A named type rather than an inline delegate: ids in a deferred
    // contentItem, even a delegate's, make the linter warn.
    component LanguageEntry: Rectangle {
        id: entry
        required property var modelData
        objectName: "language-" + entry.modelData.code
        width: 180
        height: 40
        radius: 8
        Accessible.role: Accessible.ListItem
        Accessible.name: entry.modelData.name
        Accessible.selectable: true
        Accessible.selected: entry.modelData.current
        Accessible.focusable: true
        Accessible.onPressAction: entry.choose()
        color: entryHover.hovered ? Theme.withAlpha(Theme.textPrimary, 0.06) : "transparent"
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text {
                textFormat: Text.PlainText
                text: entry.modelData.flag
                font.pixelSize: 16
            }
            Text {
                textFormat: Text.PlainText
                text: entry.modelData.name
                font.pixelSize: 14
                font.weight: entry.modelData.current ? Font.DemiBold : Font.Normal
                color: entry.modelData.current ? Theme.primary : Theme.textPrimary
            }
        }
        AppIcon {
            visible: entry.modelData.current
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "check"
            size: 18
            color: Theme.primary
        }
        HoverHandler {
            id: entryHover
        }
        // The choice rebuilds the entries: nothing of this one is
        // read after it.
        function choose() {
            const code = entry.modelData.code
            menu.close()
            selector.model.choose(code)
        }
        TapHandler {
            onTapped: entry.choose()
        }
    }
    // The menu's card, as the other pop-up menus draw theirs. A bare
    // template popup takes no size from its content: without one the card
    // had none and the entries stood on the page.
    T.Popup {
        id: menu
        // Open, it holds the keyboard focus, so Esc reaches it.
        focus: true
        objectName: "language-selector-menu"
        y: selector.height
        padding: 6
        // A tap beside the menu closes it and reaches nothing beneath (see
        // PopupShield).
        modal: true
        dim: true
        T.Overlay.modal: Item {}
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        contentItem: Column {
            Repeater {
                model: selector.model.entries
                delegate: LanguageEntry {}
            }
        }
        background: Rectangle {
            objectName: "language-selector-surface"
            radius: Theme.zuviR(16, Theme.revision)
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            PopupShield {}
        }
    }
}
