pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Kestivo.Ui
import Kestivo

// Draws the sheet service's top request over the content it wraps: a
// bottom sheet, a side sheet (over a dimmed page), a page, or a
// page growing out of a settings row. Place it once around the window's
// content, inside the overlay host.
Item {
    id: host
    default property alias content: contentLayer.data
    // The route's animation value: 0 closed, 1 open.
    property real progress: 0
    property bool shown: false
    property int presentation: 0
    property url component
    property QtObject model: null
    property string title: ""
    // Where a growing page starts and ends: the row, measured in the host.
    readonly property rect sourceRect: rowTransform.sourceRect
    // The service's request on show; another on top replaces it on screen.
    property int shownId: 0
    readonly property bool side: host.presentation === SheetService.SideSheet
    readonly property bool growing: host.presentation === SheetService.GrowingPage

    // The panel loads the request's page, and lets it go once it has left.
    signal contentWanted()
    signal contentDropped()

    Component.onCompleted: SheetService.attach()
    Component.onDestruction: SheetService.detach()

    Item {
        id: contentLayer
        anchors.fill: parent
    }
    ContainerTransformState {
        id: rowTransform
    }

    // The barrier and the panel are made when the first sheet shows, not at
    // start (many runs never open one), and then kept for every sheet after.
    ComponentHost {
        id: panels
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            id: drawn

            Rectangle {
                id: barrier
                objectName: "sheet-barrier"
                anchors.fill: parent
                visible: host.shown && !host.growing && host.presentation !== SheetService.Page
                color: Qt.rgba(0, 0, 0, Transitions.sideSheetBarrierAlpha(host.progress))
                // Nothing beneath the sheet takes a press; a tap that starts and
                // ends outside it closes it.
                PointerShield {
                    anchors.fill: parent
                    onTapped: (pressedAt, releasedAt) => {
                        if (!drawn.onPanel(pressedAt) && !drawn.onPanel(releasedAt))
                            SheetService.dismiss()
                    }
                }
            }
            Rectangle {
                id: panel
                objectName: "sheet-panel"
                visible: host.shown
                clip: true
                color: Theme.surface
                radius: host.presentation === SheetService.BottomSheet ? Theme.zuviR(28, Theme.revision) : 0

                readonly property real rectT: rowTransform.rectProgress(host.progress)
                readonly property real contentHeight: framedHost.item ? framedHost.item.implicitHeight : loader.implicitHeight
                readonly property real sheetHeight: Math.min(host.height * 0.9, panel.contentHeight + radius)

                x: host.side ? Transitions.sideSheetX(host.width, width, host.progress)
                   : host.growing ? host.sourceRect.x * (1 - rectT)
                   : host.presentation === SheetService.Page ? Transitions.sideSheetX(host.width, host.width, host.progress)
                   : 0
                y: host.presentation === SheetService.BottomSheet ? Transitions.sideSheetX(host.height, sheetHeight, host.progress)
                   : host.growing ? host.sourceRect.y * (1 - rectT) : 0
                width: host.side ? Math.min(Transitions.sideSheetMaxWidth, host.width)
                       : host.growing ? host.sourceRect.width + (host.width - host.sourceRect.width) * rectT
                       : host.width
                height: host.presentation === SheetService.BottomSheet ? sheetHeight + radius
                        : host.growing ? host.sourceRect.height + (host.height - host.sourceRect.height) * rectT
                        : host.height

                // Presses on the sheet or the page, its rows' included, never reach
                // the page beneath it (nor the row a growing page hides).
                PointerShield {
                    anchors.fill: parent
                }
                // The row itself, drawn at full strength under the page fading in
                // and hidden in its own page (its place kept) until the page has
                // shrunk back into it; scaled to the rectangle's width, top-left
                // fixed.
                ShaderEffectSource {
                    objectName: "sheet-closed-slot"
                    visible: host.growing && rowTransform.source !== null
                    sourceItem: host.shown && host.growing ? rowTransform.source : null
                    hideSource: true
                    width: host.sourceRect.width
                    height: host.sourceRect.height
                    scale: panel.width / Math.max(1, host.sourceRect.width)
                    transformOrigin: Item.TopLeft
                }
                // The page, loaded from its URL with its model, or framed with its
                // title (the frame loads the page).
                Item {
                    objectName: "sheet-content"
                    width: host.growing ? host.width : panel.width
                    height: host.growing ? host.height
                            : host.presentation === SheetService.BottomSheet ? panel.sheetHeight : panel.height
                    // Scaled to the growing rectangle's width, top-left fixed.
                    scale: host.growing ? panel.width / Math.max(1, host.width) : 1
                    transformOrigin: Item.TopLeft
                    opacity: host.growing ? rowTransform.openOpacity(host.progress) : 1
                    Loader {
                        id: loader
                        anchors.fill: parent
                    }
                    ComponentHost {
                        id: framedHost
                        anchors.fill: parent
                        active: false
                        sourceComponent: framed
                    }
                }
            }

            // Whether a scene point lies on the sheet (or the page) shown.
            function onPanel(scenePoint) {
                return panel.contains(panel.mapFromItem(null, scenePoint))
            }

            Connections {
                target: host
                function onContentWanted() {
                    if (host.title !== "")
                        framedHost.active = true
                    else
                        loader.setSource(host.component, { "model": host.model, "sheetType": host.side ? 1 : host.presentation === SheetService.Page ? 2 : 0 })
                }
                function onContentDropped() {
                    loader.source = ""
                    framedHost.active = false
                }
            }
        }
    }

    Component {
        id: framed
        AdaptiveSheetScaffold {
            type: host.presentation === SheetService.BottomSheet ? 0 : host.side ? 1 : 2
            title: host.title
            onCloseRequested: SheetService.dismiss()
            Loader {
                width: parent.width
                height: parent.height
                source: host.component
            }
        }
    }

    NumberAnimation {
        id: opening
        target: host
        property: "progress"
        to: 1
        duration: host.side ? Transitions.sideSheetOpenMs : 300
        onFinished: rowTransform.setStatus(3)
    }
    SequentialAnimation {
        id: closing
        NumberAnimation {
            target: host
            property: "progress"
            to: 0
            duration: host.side ? Transitions.sideSheetCloseMs : 300
        }
        ScriptAction {
            script: {
                rowTransform.setStatus(0)
                host.shown = false
                host.contentDropped()
                host.take()
            }
        }
    }

    // Shows the service's top request, once the last one has left. A sheet
    // opened over the shown one, or the one below coming back, first sends
    // the shown one out.
    function take() {
        if (!SheetService.open || host.shown)
            return
        host.presentation = SheetService.presentation
        host.component = SheetService.component
        host.model = SheetService.model
        host.title = SheetService.title
        rowTransform.takeSource(host.growing ? SheetService.sourceItem : null, SheetService.sourceRect, host)
        host.shownId = SheetService.topId
        panels.active = true
        host.contentWanted()
        host.progress = 0
        host.shown = true
        rowTransform.setStatus(1)
        opening.restart()
    }

    Connections {
        target: SheetService
        function onSheetChanged() {
            if (host.shown && SheetService.topId !== host.shownId) {
                opening.stop()
                // The row's page may have moved while this one was open.
                rowTransform.measure(host)
                rowTransform.setStatus(2)
                closing.restart()
            } else {
                host.take()
            }
        }
    }
    // A dialog over the sheet takes back first (shortcuts come before its
    // own key handling).
    Shortcut {
        // The linter of Qt 6.4 does not know the StandardKey enumeration.
        sequences: [StandardKey.Back, "Esc"] // qmllint disable unqualified
        enabled: host.shown && !DialogService.open && !(T.Overlay.overlay && T.Overlay.overlay.visible)
        onActivated: SheetService.dismiss()
    }
}
