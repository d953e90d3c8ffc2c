import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Kestivo.Ui

// Page transitions: in the mobile layout (a window up to 600 wide) a page
// slides in from the right while the covered page moves a third to the
// left, a faint shadow over the covered page growing from the new page's
// edge; in the wider layouts pages fade.
T.StackView {
    id: control
    readonly property bool slide: (control.Window.width > 0 ? control.Window.width : control.width)
                                  <= PageCurves.mobileMaxWidth
    // The left edge of the page sliding in or out, and its shadow's strength
    // (0 to 1); both run beside the page's own animation.
    property real edgeX: control.width
    property real shadowProgress: 0

    Rectangle {
        objectName: "page-edge-shadow"
        z: 1000
        x: control.edgeX - width
        width: control.width
        height: control.height
        visible: control.slide && control.busy && control.shadowProgress > 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop {
                position: 1
                color: Theme.withAlpha(Theme.inverseSurface, PageCurves.shadowAlpha * control.shadowProgress)
            }
        }
    }

    pushEnter: Transition {
        NumberAnimation {
            property: "x"
            from: control.slide ? control.width : 0
            to: 0
            duration: PageCurves.openMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.pushEnter
        }
        NumberAnimation {
            target: control
            property: "edgeX"
            from: control.width
            to: 0
            duration: PageCurves.openMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.pushEnter
        }
        NumberAnimation {
            target: control
            property: "shadowProgress"
            from: 0
            to: 1
            duration: PageCurves.openMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.shadowIn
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
            target: control
            property: "edgeX"
            from: 0
            to: control.width
            duration: control.slide ? PageCurves.slideCloseMs : PageCurves.fadeCloseMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.popExit
        }
        NumberAnimation {
            target: control
            property: "shadowProgress"
            from: 1
            to: 0
            duration: control.slide ? PageCurves.slideCloseMs : PageCurves.fadeCloseMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PageCurves.shadowOut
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
