import QtQuick

// The card of a pop-up holds every press on it, in the pop-up's background
// under its content. The pop-up layer takes a press on the card only where
// nothing on the card took it first, and a row's tap handler takes it only
// passively: the press went on to the page beneath and tapped its rows and
// switches as well. The shield's exclusive grab ends that; the card's own
// rows and buttons still take their taps. Beside the card only a dimmer
// holds presses (a pop-up that is not modal, or not dimmed, lets them
// through to the page): every pop-up is modal and dimmed, with a clear
// dimmer where it shows none, and closes on a press outside.
PointerShield {
    anchors.fill: parent
}
