import QtQuick
import Kestivo.Ui

// The exit-country line of a home: always 1.4 × the font size high, so the
// home does not jump as its text comes and goes; "checking" at 60 % of the
// colour's opacity.
Item {
    id: line
    property ExitCountryModel model
    property color color: Theme.textSecondary
    property real fontSize: 13

    implicitHeight: line.fontSize * 1.4
    implicitWidth: text.implicitWidth

    Text {
        id: text
        objectName: "exit-country-text"
        anchors.fill: parent
        textFormat: Text.PlainText
        text: line.model ? line.model.text : ""
        color: line.model && line.model.phase === 1 ? Theme.withAlpha(line.color, line.color.a * 0.6) : line.color
        font.pixelSize: Math.round(line.fontSize * TextScale.factor)
        lineHeight: 1.0
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
