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
        const answer = scope.popCheck()
        if (answer && typeof answer.then === "function")
            answer.then(ok => { if (ok) scope.pop() })
        else if (answer)
            scope.pop()
    }

    Shortcut {
        sequences: [StandardKey.Back, "Esc"]
        enabled: scope.visible && !DialogService.open
        onActivated: scope.handleBack()
    }
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: scope.handleBack()
    }
}
