import QtQuick
import QtQuick.Templates as T
import Kestivo
import Kestivo.Ui

// The running client's content: the window frame, the overlay host for
// dialogs and toasts, the sheet host, and the routed pages.
WindowHeaderContainer {
    objectName: "application-content"
    /// The first page is in (the splash covers the content until then).
    readonly property bool pageShown: routes.depth > 0
    chrome: AppView.chrome
    dark: Theme.dark
    shellBackground: Theme.shellBackground
    iconColor: Theme.onSurfaceVariant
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
                id: sheets
                objectName: "sheet-host"
                anchors.fill: parent
                RouteHost {
                    id: routes
                    anchors.fill: parent
                }
            }
            // The payment pages' waiting overlay: above every page and
            // sheet, under the dialogs (the QR code opens over it).
            PaymentWaitingLayer { anchors.fill: parent }
        }
        // The system back leaves the top page. A dialog or a sheet above it
        // takes the key first, and a page in a search or selection ends that
        // instead (its back block is set meanwhile). While the waiting
        // overlay shows, the page under it stays: the payment's result is
        // the page's to show and act on.
        Shortcut {
            // The linter of Qt 6.4 does not know the StandardKey enumeration.
            sequences: [StandardKey.Back, "Esc"] // qmllint disable unqualified
            // A pop-up of the page (a picker, a menu) takes the key first:
            // two shortcuts on one key would leave both silent.
            enabled: !Router.backBlocked && !DialogService.open && !sheets.shown
                     && !(T.Overlay.overlay && T.Overlay.overlay.visible)
                     && PaymentWaitingManager.overlay === null
            onActivated: Router.back()
        }
    }
}
