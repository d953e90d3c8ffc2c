import QtQuick
import Kestivo.Ui
import Kestivo

// "Tap here to connect" in a bubble with a downward arrow, bobbing gently
// above the connect control, until the user has connected once. Without a
// child it is the bubble alone (a skin places it above its own control).
Column {
    id: hint
    property FirstConnectHintModel model
    property color bubbleColor: Theme.primary
    property color textColor: Theme.onPrimary
    default property alias content: holder.data
    // Whether the page holding the hint can be seen (not another tab, the
    // tray or a minimised window): the bob rests while it cannot.
    property bool seen: true
    readonly property bool shown: hint.model !== null && hint.model.visible

    spacing: 0

    Item {
        id: bobbing
        objectName: "first-connect-hint"
        visible: hint.shown
        anchors.horizontalCenter: parent.horizontalCenter
        width: bubble.width
        height: hint.shown ? bubble.height + arrow.height : 0
        // Up three pixels and back down every 2.8 s, a whole pixel a step.
        readonly property int lift: Math.round(3 * bob.phase)
        SteppedPhase {
            id: bob
            objectName: "first-connect-hint-bob"
            steps: 6
            period: 2800
            returns: true
            running: hint.shown && hint.seen
        }
        transform: Translate { y: -bobbing.lift }
        Accessible.role: Accessible.Button
        Accessible.name: label.text
        Accessible.focusable: true
        Accessible.onPressAction: hint.model.dismiss()

        Rectangle {
            // The soft shadow.
            x: bubble.x
            y: bubble.y + 2
            width: bubble.width
            height: bubble.height
            radius: bubble.radius
            color: Theme.withAlpha(hint.bubbleColor, 0.35)
        }
        Rectangle {
            id: bubble
            width: label.implicitWidth + 24
            height: label.implicitHeight + 12
            radius: Theme.zuviR(10, Theme.revision)
            color: hint.bubbleColor
            Text {
                id: label
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: SkinTexts.text("firstConnectHint", SkinTexts.revision)
                color: hint.textColor
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Canvas {
            id: arrow
            anchors.horizontalCenter: bubble.horizontalCenter
            anchors.top: bubble.bottom
            width: 14
            height: 14
            readonly property color fill: hint.bubbleColor
            onFillChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = arrow.fill
                ctx.beginPath()
                ctx.moveTo(0, 0)
                ctx.lineTo(width, 0)
                ctx.lineTo(width / 2, height)
                ctx.closePath()
                ctx.fill()
            }
        }
        TapHandler {
            onTapped: hint.model.dismiss()
        }
    }

    Item {
        id: holder
        anchors.horizontalCenter: parent.horizontalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
