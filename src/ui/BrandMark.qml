import QtQuick
import Kestivo.Ui

// The application's mark for the window header: the round application
// image and the product name, 8 in from the left edge.
Row {
    id: mark
    property color color: Theme.textPrimary

    leftPadding: 8
    spacing: 8

    ZuviCircleLogo {
        objectName: "brand-mark-logo"
        anchors.verticalCenter: parent.verticalCenter
        size: 24
    }
    Text {
        objectName: "brand-mark-name"
        anchors.verticalCenter: parent.verticalCenter
        text: "Kestivo"
        textFormat: Text.PlainText
        color: mark.color
        font.pixelSize: Math.round(14 * TextScale.factor)
    }
}
