import QtQuick
import Kestivo
import Kestivo.Ui

// The running client's content: the window frame, the overlay host for
// dialogs and toasts, and the routed pages.
WindowHeaderContainer {
    objectName: "application-content"
    chrome: AppView.chrome

    Rectangle {
        anchors.fill: parent
        color: Theme.shellBackground
        OverlayHost {
            anchors.fill: parent
            RouteHost { anchors.fill: parent }
        }
    }
}
