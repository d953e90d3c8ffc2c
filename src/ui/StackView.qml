import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui

// Page transitions: on narrow windows a page slides in from the right while
// the covered page moves a third to the left; on wider ones pages fade.
T.StackView {
    id: control
    readonly property bool slide: control.width <= PageCurves.mobileMaxWidth

    pushEnter: Transition {
        NumberAnimation {
            property: "x"
            from: control.slide ? control.width : 0
            to: 0
            duration: PageCurves.openMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.pushEnter
        }
        NumberAnimation { property: "opacity"; from: control.slide ? 1 : 0; to: 1; duration: PageCurves.openMs }
    }
    pushExit: Transition {
        NumberAnimation {
            property: "x"
            from: 0
            to: control.slide ? -control.width / 3 : 0
            duration: PageCurves.openMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.pushExit
        }
    }
    popEnter: Transition {
        NumberAnimation {
            property: "x"
            from: control.slide ? -control.width / 3 : 0
            to: 0
            duration: control.slide ? PageCurves.slideCloseMs : PageCurves.fadeCloseMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.popEnter
        }
    }
    popExit: Transition {
        NumberAnimation {
            property: "x"
            from: 0
            to: control.slide ? control.width : 0
            duration: control.slide ? PageCurves.slideCloseMs : PageCurves.fadeCloseMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.popExit
        }
        NumberAnimation {
            property: "opacity"
            from: 1
            to: control.slide ? 1 : 0
            duration: control.slide ? PageCurves.slideCloseMs : PageCurves.fadeCloseMs
        }
    }
    replaceEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: PageCurves.openMs }
    }
    replaceExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: PageCurves.fadeCloseMs }
    }
}
