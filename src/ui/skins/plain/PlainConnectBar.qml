import QtQuick
import Kestivo.Ui

// The plain connect bar, 48 high: "Connect" on `primary`; once connected
// and settled "Disconnect" in `danger` on a faint danger fill; a spinner
// alone while the control is not ready.
Item {
    id: bar
    property connectVisual visual
    readonly property bool stop: PlainKit.connectBarStop(bar.visual.on, bar.visual.pending)
    readonly property color foreground: bar.stop ? Theme.danger : Theme.onPrimary
    signal tapped()

    implicitHeight: 48
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.focusable: true
    Accessible.onPressAction: if (bar.visual.tappable && !bar.visual.busy) bar.tapped()

    Rectangle {
        objectName: "plain-connect-fill"
        anchors.fill: parent
        radius: Theme.radiusButton
        color: bar.stop ? Theme.withAlpha(Theme.danger, 0.1) : Theme.primary
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    BusyIndicator {
        objectName: "plain-connect-spinner"
        anchors.centerIn: parent
        visible: bar.visual.busy
        running: bar.visual.busy
        size: 20
        stroke: 2.4
        color: bar.foreground
    }
    Row {
        anchors.centerIn: parent
        visible: !bar.visual.busy
        spacing: 8
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "power_settings_new"
            size: 20
            color: bar.foreground
        }
        Text {
            id: label
            objectName: "plain-connect-text"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: SkinTexts.text(PlainKit.connectBarTextKey(bar.visual.on, bar.visual.pending), SkinTexts.revision)
            color: bar.foreground
            font.pixelSize: Math.round(16 * TextScale.factor)
            font.weight: Font.DemiBold
            maximumLineCount: 1
        }
    }
    TapHandler {
        enabled: bar.visual.tappable && !bar.visual.busy
        onTapped: bar.tapped()
    }
}
