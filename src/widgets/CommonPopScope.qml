import QtQuick
import Kestivo.Ui

// Holds back requests (Esc, the mouse back button) for the page it is in and
// asks `popCheck` first; the page goes only when it answers true (a promise-like
// answer is awaited). `pop` is what leaving means for the page.
Item {
    id: scope
    // function() -> bool, or an object with `then`
    property var popCheck: null
    signal pop()

    function handleBack() {
        if (!scope.popCheck) {
            scope.pop()
            return
        }
        // Called through a local: the linter cannot tell a function held in a
        // var property from a method.
        const check = scope.popCheck
        const answer = check()
        if (answer && typeof answer.then === "function")
            answer.then(ok => { if (ok) scope.pop() })
        else if (answer)
            scope.pop()
    }

    Shortcut {
        // The linter of Qt 6.4 does not know the StandardKey enumeration.
        sequences: [StandardKey.Back, "Esc"] // qmllint disable unqualified
        enabled: scope.visible && !DialogService.open
        onActivated: scope.handleBack()
    }
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: scope.handleBack()
    }
}
