import QtQuick
import Kestivo

// The frame around the whole content: the content below the 40 px header
// band, the header over that band, and the resize handles and the
// compact-view tab over everything. Its colours follow the theme the content
// hands in, as the pages do: the band is white in the light theme and the
// shell's surface in the dark one, so the mark's title (in the theme's text
// colour) stays readable in both.
Item {
    id: frame

    required property WindowChrome chrome
    default property alias content: body.data
    /// The application's mark at the header's left edge.
    property Component mark: null

    required property bool dark
    required property color shellBackground
    required property color iconColor
    readonly property color surfaceColor: frame.dark ? frame.shellBackground : "white"
    readonly property color surfaceHighest: frame.dark ? "#36343B" : "#E6E0E9"
    readonly property color outlineVariant: frame.dark ? "#49454F" : "#CAC4D0"

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: frame.chrome.headerHeight
    }

    WindowHeader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        chrome: frame.chrome
        surfaceColor: frame.surfaceColor
        iconColor: frame.iconColor
        mark: frame.mark
    }

    component ResizeHandle: MouseArea {
        id: handle
        required property WindowChrome chrome
        required property int edges
        onPressed: handle.chrome.startResize(handle.edges)
    }

    // Corners 12 x 12, edges 4 wide and 12 in from the corners.
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.TopEdge | Qt.LeftEdge
        x: 0; y: 0; width: 12; height: 12
        cursorShape: Qt.SizeFDiagCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.TopEdge | Qt.RightEdge
        x: parent.width - 12; y: 0; width: 12; height: 12
        cursorShape: Qt.SizeBDiagCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.BottomEdge | Qt.LeftEdge
        x: 0; y: parent.height - 12; width: 12; height: 12
        cursorShape: Qt.SizeBDiagCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.BottomEdge | Qt.RightEdge
        x: parent.width - 12; y: parent.height - 12; width: 12; height: 12
        cursorShape: Qt.SizeFDiagCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.TopEdge
        x: 12; y: 0; width: parent.width - 24; height: 4
        cursorShape: Qt.SizeVerCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.BottomEdge
        x: 12; y: parent.height - 4; width: parent.width - 24; height: 4
        cursorShape: Qt.SizeVerCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.LeftEdge
        x: 0; y: 12; width: 4; height: parent.height - 24
        cursorShape: Qt.SizeHorCursor
    }
    ResizeHandle {
        chrome: frame.chrome
        edges: Qt.RightEdge
        x: parent.width - 4; y: 12; width: 4; height: parent.height - 24
        cursorShape: Qt.SizeHorCursor
    }

    // The compact-view tab: rounded on the left, square on the right.
    Item {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 64
        clip: true

        Rectangle {
            width: parent.width + radius
            height: parent.height
            radius: frame.chrome.tabRadius
            color: frame.chrome.mobileView ? frame.chrome.accent : frame.surfaceHighest
            border.width: frame.chrome.mobileView ? 0 : 1
            border.color: Qt.rgba(frame.outlineVariant.r, frame.outlineVariant.g, frame.outlineVariant.b, 0.4)
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: frame.chrome.mobileView ? "›" : "‹"
            font.pixelSize: 18
            font.bold: true
            color: frame.chrome.mobileView ? "white" : frame.iconColor
        }
        MouseArea {
            objectName: "window-compact-tab"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            Accessible.role: Accessible.Button
            Accessible.name: frame.chrome.compactViewName
            Accessible.onPressAction: frame.chrome.toggleCompactView()
            onClicked: frame.chrome.toggleCompactView()
        }
    }
}
