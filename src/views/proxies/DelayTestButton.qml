import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// The floating button that tests a whole group: it shrinks away while the
// test runs and grows back when it ends, so one test runs at a time.
Rectangle {
    id: button
    property bool running: false
    signal pressed()

    width: 56
    height: 56
    radius: 16
    color: Theme.primary
    scale: button.running ? 0 : 1
    Behavior on scale { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.Button
    Accessible.name: Localization.texts.t("xboardTestLatency")
    Accessible.focusable: true
    Accessible.onPressAction: if (!button.running && button.scale === 1) button.pressed()

    AppIcon {
        anchors.centerIn: parent
        name: "network_ping"
        size: 24
        color: Theme.onPrimary
    }
    TapHandler {
        enabled: !button.running && button.scale === 1
        onTapped: button.pressed()
    }
}
