import QtQuick
import Kestivo.Ui

// A thin indeterminate progress line: a segment sweeping across a faint
// track while shown.
Rectangle {
    id: line
    implicitHeight: 3
    height: 3
    clip: true
    color: Theme.themed ? Theme.progress.linearTrack : Theme.withAlpha(Theme.primary, 0.2)

    Rectangle {
        id: segment
        width: line.width * 0.4
        height: parent.height
        color: Theme.themed ? Theme.progress.color : Theme.primary
        NumberAnimation on x {
            from: -segment.width
            to: line.width
            duration: 1200
            loops: Animation.Infinite
            running: line.visible
        }
    }
}
