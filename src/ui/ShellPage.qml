import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The tab shell: one page stack per branch and the skin's bottom bar.
Rectangle {
    id: shell
    color: Theme.shellBackground

    StackLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: nav.top
        currentIndex: Router.currentBranch
        RoutedStackView { stackId: 0 }
        RoutedStackView { stackId: 1 }
        RoutedStackView { stackId: 2 }
        RoutedStackView { stackId: 3 }
        RoutedStackView { stackId: 4 }
    }

    Loader {
        id: nav
        objectName: "shell-nav"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item ? item.implicitHeight : 0
        // A skin without a bar of its own gets the classic one.
        source: Theme.mobileNavComponent.toString() !== "" ? Theme.mobileNavComponent : "MobileNavigationBar.qml"
        onLoaded: {
            const bar = nav.item as MobileNavBase
            if (!bar)
                return
            bar.items = Router.navItems
            bar.currentIndex = Qt.binding(() => Router.currentTab)
            bar.logsVisible = Qt.binding(() => Router.logsVisible)
            bar.selected.connect(tab => Router.selectTab(tab))
        }
    }
}
