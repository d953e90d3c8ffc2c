import QtQuick
import Kestivo.Ui
import Kestivo

// The connect block of the classic home: the round power button, the status
// line (the node and run time while connected) and the two speeds. The skin
// sets the button's diameter.
Column {
    id: block
    required property BoardConnectButtonModel model
    required property LiveHomeStatus live
    property real diameter: 180
    // Whether the page can be seen: the button's rings rest while not.
    property bool seen: true
    readonly property homeStatus status: block.live.status

    spacing: 10

    BoardConnectButton {
        anchors.horizontalCenter: parent.horizontalCenter
        model: block.model
        size: block.diameter
        seen: block.seen
    }

    Text {
        objectName: "classic-status-line"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, block.diameter * 1.6)
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        // Isolated, so a right-to-left node name keeps the order.
        text: block.status.direct ? SkinTexts.text("directNotProxied", SkinTexts.revision)
            : !block.status.connected ? SkinTexts.text("disconnected", SkinTexts.revision)
            : String.fromCharCode(0x2068) + block.status.label + String.fromCharCode(0x2069) + "  ·  " + block.status.runTime
        color: block.status.direct ? Theme.warning : Theme.textPrimary
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    Row {
        objectName: "classic-speed-bar"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 18
        visible: block.status.connected
        // Two fixed items whose texts follow the status: a list model built
        // from the speeds would make both anew at every tick.
        SpeedLabel {
            icon: "arrow_upward"
            text: block.status.upSpeed
        }
        SpeedLabel {
            icon: "arrow_downward"
            text: block.status.downSpeed
        }
    }

    component SpeedLabel: Row {
        id: speed
        property string icon
        property string text
        spacing: 4
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: speed.icon
            size: 14
            color: Theme.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: speed.text
            color: Theme.textSecondary
            font.pixelSize: 13
        }
    }
}
