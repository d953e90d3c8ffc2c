import QtQuick
import Kestivo.Ui

// A label in its tone's colour on a pale rounded patch of the same colour.
Rectangle {
    id: chip
    property string label: ""
    property string tone: "grey"
    property int weight: Font.DemiBold
    readonly property color ink: {
        switch (chip.tone) {
        case "green": return "#22C55E"
        case "orange": return "#F59E0B"
        case "teal": return "#14B8A6"
        case "red": return "#EF4444"
        default: return "#9CA3AF"
        }
    }

    width: chipText.implicitWidth + 16
    height: 22
    radius: 11
    color: Theme.withAlpha(chip.ink, 0.14)
    Text {
        id: chipText
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: chip.label
        font.pixelSize: 12
        font.weight: chip.weight
        color: chip.ink
    }
}
