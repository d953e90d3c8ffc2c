import QtQuick
import Kestivo.Ui
import Kestivo

// The selection mark of cards: a check in a filled circle.
Rectangle {
    implicitWidth: 24
    implicitHeight: 24
    radius: width / 2
    color: CommonLook.selectIconFill(Theme.revision)
    Behavior on color {
        ColorAnimation { duration: 200 }
    }
    AppIcon {
        anchors.centerIn: parent
        name: "check"
        size: 16
        color: Theme.onPrimary
    }
}
