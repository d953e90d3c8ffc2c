import QtQuick

// What the window shows around the support chat panel while it is open:
// nothing but the dialog layer's dimmed backdrop, whose tap closes the chat.
// The panel itself is a native view docked over the window's right edge.
Item {
    property QtObject model
}
