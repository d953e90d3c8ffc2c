import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// A text that offers its whole string as a tooltip, above it, only when it
// does not fit its width.
Text {
    id: label
    textFormat: Text.PlainText
    readonly property bool cut: label.width < TextTools.naturalWidth(label.text, label.font, label.maximumLineCount)
    elide: Text.ElideRight
    color: Theme.textPrimary

    HoverHandler {
        id: hover
        enabled: label.cut
    }
    T.ToolTip {
        id: tip
        objectName: "tooltip-text-tip"
        parent: label
        visible: label.cut && hover.hovered
        delay: 500
        y: -implicitHeight - 4
        padding: 8
        contentItem: Text {
            textFormat: Text.PlainText
            text: label.text
            color: Theme.themed ? Theme.tooltip.text.color : Theme.onInverseSurface
            font.pixelSize: 12
            font.weight: Theme.themed ? Theme.tooltip.text.weight : Font.Normal
        }
        background: Rectangle {
            radius: Theme.themed ? Theme.tooltip.radius : 4
            color: Theme.themed ? Theme.tooltip.background : Theme.inverseSurface
        }
    }
}
