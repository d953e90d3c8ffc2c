pragma ComponentBehavior: Bound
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
        Branch { stackId: 0 }
        Branch { stackId: 1 }
        Branch { stackId: 2 }
        Branch { stackId: 3 }
        Branch { stackId: 4 }
    }

    // A branch's stack, made when the branch is first opened (the router
    // says so before it asks for the branch's first page): a run that never
    // opens a tab makes nothing for it.
    component Branch: ComponentHost {
        id: branch
        required property int stackId
        active: (Router.openedBranches & (1 << branch.stackId)) !== 0
        sourceComponent: Component {
            RoutedStackView {
                objectName: "shell-branch-" + branch.stackId
                stackId: branch.stackId
            }
        }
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
