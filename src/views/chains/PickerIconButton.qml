import QtQuick
import Kestivo.Ui

// A small icon button of a picker card (rename, delete).
Item {
    id: iconButton
    property string icon: ""
    property string label: ""
    signal pressed()
    width: 36
    height: 36
    Accessible.role: Accessible.Button
    Accessible.name: iconButton.label
    Accessible.focusable: true
    Accessible.onPressAction: iconButton.pressed()
    AppIcon {
        anchors.centerIn: parent
        name: iconButton.icon
        size: 20
        color: Theme.textSecondary
    }
    // The button takes the press for itself: the card that holds it must
    // not take the same tap as a pick.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: iconButton.pressed()
    }
}
