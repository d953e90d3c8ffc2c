import QtQuick
import Kestivo
import Kestivo.Ui

// The running client's content: the window frame, the overlay host for
// dialogs and toasts, the sheet host, and the routed pages.
WindowHeaderContainer {
    objectName: "application-content"
    chrome: AppView.chrome
    mark: Component { BrandMark {} }

    Rectangle {
        id: content
        anchors.fill: parent
        color: Theme.shellBackground
        // Every layout size reaches the controller's view size.
        onWidthChanged: ThemeManager.reportLayoutSize(content.width, content.height)
        onHeightChanged: ThemeManager.reportLayoutSize(content.width, content.height)
        OverlayHost {
            anchors.fill: parent
            SheetHost {
                objectName: "sheet-host"
                anchors.fill: parent
                RouteHost { anchors.fill: parent }
            }
        }
    }
}
