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
        RoutedStackView { objectName: "shell-branch-0"; stackId: 0 }
        RoutedStackView { objectName: "shell-branch-1"; stackId: 1 }
        RoutedStackView { objectName: "shell-branch-2"; stackId: 2 }
        RoutedStackView { objectName: "shell-branch-3"; stackId: 3 }
        RoutedStackView { objectName: "shell-branch-4"; stackId: 4 }
    }

    Loader {
        id: nav
        objectName: "shell-nav"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: nav.item ? (nav.item as MobileNavBase).implicitHeight : 0
        source: Theme.mobileNavComponent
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
