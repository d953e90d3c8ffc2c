import QtQuick
import Kestivo.Ui

// The first-connect bubble the home page hands over, placed by a skin above
// its own connect control in the skin's colours; nothing while the page
// hands none or the hint is done.
ComponentHost {
    id: hint
    property HomeSlots homeSlots
    property color bubbleColor: Theme.primary
    property color textColor: Theme.onPrimary

    objectName: "skin-connect-hint"
    sourceComponent: hint.homeSlots ? hint.homeSlots.connectHint : null
    onLoaded: {
        hint.item.bubbleColor = Qt.binding(() => hint.bubbleColor)
        hint.item.textColor = Qt.binding(() => hint.textColor)
    }
}
