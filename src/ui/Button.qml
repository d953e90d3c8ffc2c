import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// The project's button: filled (the default), a text button, or a text
// button with an outline; no ripple, a wash colour while pressed.
T.Button {
    id: control

    property bool filled: true
    // A text button drawn with a thin outline in its ink colour.
    property bool outlined: false
    // The theme's primary colours, or the brand tint of the scope around.
    property color fillColor: control.BrandHomeScope.primary
    property color inkColor: control.filled ? control.BrandHomeScope.onPrimary : control.BrandHomeScope.primary
    // A skin's theme styles the filled, the outlined and the text button.
    readonly property themeButtonStyle themeStyle: control.filled ? Theme.filledButton
                                                  : (control.outlined ? Theme.outlinedButton : Theme.textButton)
    property real radius: Theme.themed ? control.themeStyle.radius : Theme.radiusButton
    property real fontSize: Theme.themed ? control.themeStyle.text.size : 15
    property int fontWeight: Theme.themed ? control.themeStyle.text.weight : Font.DemiBold
    property string iconName: ""
    property real iconSize: 18
    property color iconColor: control.inkColor

    // A themed filled button has the theme's minimum size and padding.
    readonly property bool themedFill: Theme.themed && control.filled
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding,
                            control.themedFill ? control.themeStyle.minWidth : 0)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             control.themedFill ? control.themeStyle.minHeight : 0)
    leftPadding: control.themedFill ? control.themeStyle.padH : (control.outlined ? 16 : 10)
    rightPadding: control.themedFill ? control.themeStyle.padH : (control.outlined ? 16 : 10)
    topPadding: control.themedFill ? control.themeStyle.padV : 0
    bottomPadding: control.themedFill ? control.themeStyle.padV : 0
    opacity: control.enabled || control.filled ? 1 : 0.6
    font.pixelSize: control.fontSize
    font.weight: control.fontWeight
    font.letterSpacing: Theme.themed ? control.themeStyle.text.letterSpacing : 0
    // An icon-only button is named where it is placed, by what it does.
    Accessible.name: control.text
    // A reader's press goes where a tap goes (Quick Controls buttons here do
    // not take the press themselves).
    Accessible.onPressAction: if (control.enabled) control.clicked()

    contentItem: Item {
        // The row is its only child (an id would make the deferred item immediate).
        implicitWidth: children[0].implicitWidth
        implicitHeight: Math.max(children[0].implicitHeight, control.themedFill ? 0 : 32)
        Row {
            anchors.centerIn: parent
            spacing: 6
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName !== ""
                name: control.iconName
                size: control.iconSize
                color: control.iconColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: control.text
                font: control.font
                color: control.filled && !control.enabled ? Theme.withAlpha(control.inkColor, 0.8) : control.inkColor
            }
        }
    }

    background: Rectangle {
        radius: control.radius
        color: control.filled
               ? (control.enabled ? control.fillColor : Theme.withAlpha(control.fillColor, 0.4))
               : (control.down ? Theme.withAlpha(Theme.textPrimary, Theme.dark ? 0.08 : 0.05) : "transparent")
        border.width: control.outlined && !control.filled ? (Theme.themed ? control.themeStyle.sideWidth : 1) : 0
        border.color: control.inkColor
    }
}
