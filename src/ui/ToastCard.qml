import QtQuick
import Kestivo.Ui

// One toast: icon by kind and the text, on the theme's inverse surface. It
// plays its own entering and leaving animations.
Item {
    id: card
    property string text: ""
    property int kind: 0
    property int sequence: 0
    property real slide: 0

    function enter(text: string, kind: int, sequence: int) {
        card.text = text
        card.kind = kind
        card.sequence = sequence
        leaving.stop()
        entering.restart()
    }
    function leave() {
        if (!card.visible)
            return
        entering.stop()
        leaving.restart()
    }

    visible: false
    width: frame.width
    height: frame.height
    opacity: 0
    transform: Translate { y: -0.35 * card.height * card.slide }

    ParallelAnimation {
        id: entering
        onStarted: card.visible = true
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
        NumberAnimation { target: card; property: "slide"; from: 1; to: 0; duration: 220; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: leaving
        ParallelAnimation {
            NumberAnimation { target: card; property: "opacity"; to: 0; duration: 160; easing.type: Easing.InCubic }
            NumberAnimation { target: card; property: "slide"; to: 1; duration: 160; easing.type: Easing.InCubic }
        }
        PropertyAction { target: card; property: "visible"; value: false }
    }

    Rectangle {
        id: shadow
        anchors.fill: frame
        anchors.topMargin: 3
        radius: frame.radius
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Rectangle {
        id: frame
        objectName: "toast-card"
        readonly property color ink: Theme.onInverseSurface
        width: Math.min(420, row.implicitWidth + 14 + 16)
        height: row.implicitHeight + 22
        radius: 14
        color: Theme.inverseSurface
        Accessible.role: Accessible.AlertMessage
        Accessible.name: card.text

        Row {
            id: row
            x: 14
            y: 11
            spacing: 10
            AppIcon {
                name: card.kind === 1 ? "check_circle" : card.kind === 2 ? "error" : "info_outline"
                size: 20
                color: card.kind === 1 ? "#ff34c759" : card.kind === 2 ? "#ffff5a52" : Theme.withAlpha(frame.ink, 0.85)
            }
            Text {
                width: Math.min(implicitWidth, 420 - 14 - 16 - 30)
                text: card.text
                // Toasts carry panel and core messages: shown as written.
                textFormat: Text.PlainText
                color: frame.ink
                font.pixelSize: 14
                lineHeight: 1.35
                maximumLineCount: 5
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
        TapHandler {
            onTapped: ToastHost.dismissIfCurrent(card.sequence)
        }
    }
}
