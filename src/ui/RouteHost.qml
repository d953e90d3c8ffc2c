import QtQuick
import Kestivo.Ui

// The window's pages: the tab shell or a full-window page, and the pages
// opened above them.
RoutedStackView {
    objectName: "route-host"
    stackId: -1
}
