import QtQuick

// Takes every press and wheel turn over the area it fills, so that nothing
// under an overlay reacts to them; controls above the shield keep theirs.
// Once a handler has a press, Qt Quick offers it no more to the items
// further down but still to every handler there, and they all take it
// unless it is held exclusively. So neither a plain TapHandler (a passive
// grab) nor a MouseArea under an overlay's content kept the rows and
// switches beneath from reacting to a tap on a dialog, a sheet or a page
// above them; an exclusive grab at the press does.
Item {
    id: shield
    /// A tap of the primary button on the shield, or on something above it
    /// that lets the tap through; where it was pressed and released, in the
    /// scene.
    signal tapped(point pressedAt, point releasedAt)

    TapHandler {
        gesturePolicy: TapHandler.WithinBounds
        // The other buttons too: the back button beneath would leave its page.
        acceptedButtons: Qt.AllButtons
        onTapped: (eventPoint, button) => {
            if (button === Qt.LeftButton)
                shield.tapped(eventPoint.scenePressPosition, eventPoint.scenePosition)
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => { wheel.accepted = true }
    }
}
