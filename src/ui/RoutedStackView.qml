import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// One of the router's stacks: applies its push, pop and reset requests.
StackView {
    id: view
    required property int stackId

    Connections {
        target: Router
        function onPushRequested(stack: int, component: url, properties: var, instant: bool) {
            if (stack === view.stackId)
                view.push(component, properties, instant ? T.StackView.Immediate : T.StackView.PushTransition)
        }
        function onPopRequested(stack: int, instant: bool) {
            if (stack === view.stackId)
                view.pop(instant ? T.StackView.Immediate : T.StackView.PopTransition)
        }
        function onResetRequested(stack: int, component: url, properties: var) {
            if (stack !== view.stackId)
                return
            view.clear(T.StackView.Immediate)
            view.push(component, properties, T.StackView.Immediate)
        }
    }
}
