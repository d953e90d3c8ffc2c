import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// Makes a pointer-only control (a connect bar, a node selector drawn from
// plain items) reachable from the keyboard: Tab and Shift+Tab stop on it in
// the page's order, a ring around it shows that it holds the keyboard's
// focus, and Return, Enter or Space emit `activated`, which the page wires
// to what a tap does. A pointer press neither takes the focus nor shows the
// ring. The content should not take the focus itself.
T.Control {
    id: focusable
    default property alias content: holder.data
    /// The corner radius of the content, which the ring follows.
    property real radius: 12

    signal activated()

    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // The holder is made with the control, not deferred: the default
    // property fills it. (Declared outside contentItem, so no id sits in a
    // deferred part.)
    contentItem: holder
    Rectangle {
        objectName: "focus-ring"
        anchors.fill: parent
        anchors.margins: -3
        radius: focusable.radius + 3
        color: "transparent"
        border.width: 2
        border.color: Theme.primary
        visible: focusable.visualFocus
    }
    Item {
        id: holder
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            focusable.activated()
        }
    }
}
