import QtQuick
import Kestivo

// The window's own title band: drag to move, double-click to maximise, the
// application's mark (`mark`, given by the application) on the left and
// pin, minimise, maximise and close on the right. The frame gives it the
// theme's colours.
Rectangle {
    id: header

    required property WindowChrome chrome
    required property color surfaceColor
    required property color iconColor
    property Component mark: null

    objectName: "window-header"
    height: chrome.headerHeight
    color: header.surfaceColor

    DragHandler {
        target: null
        onActiveChanged: if (active) header.chrome.startMove()
    }
    TapHandler {
        onDoubleTapped: header.chrome.toggleMaximize()
    }

    Loader {
        objectName: "window-header-mark"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: header.mark
    }

    component HeaderButton: Rectangle {
        id: button
        property color hoverColor: Qt.rgba(0.5, 0.5, 0.5, 0.15)
        property string label: ""
        signal clicked
        width: 32
        height: 32
        radius: 6
        color: area.containsMouse ? hoverColor : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.onPressAction: button.clicked()
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter

        HeaderButton {
            objectName: "window-header-pin"
            label: header.chrome.pinName
            Accessible.checkable: true
            Accessible.checked: header.chrome.alwaysOnTop
            onClicked: header.chrome.toggleAlwaysOnTop()
            // A pin: head and needle; filled in the accent while on.
            Rectangle {
                x: 11; y: 6
                width: 10; height: 10; radius: 5
                color: header.chrome.alwaysOnTop ? header.chrome.accent : "transparent"
                border.width: 2
                border.color: header.chrome.alwaysOnTop ? header.chrome.accent : header.iconColor
            }
            Rectangle {
                x: 15; y: 16
                width: 2; height: 9
                color: header.chrome.alwaysOnTop ? header.chrome.accent : header.iconColor
            }
        }
        HeaderButton {
            objectName: "window-header-minimize"
            label: header.chrome.minimizeName
            onClicked: header.chrome.minimize()
            Rectangle {
                anchors.centerIn: parent
                width: 14; height: 2
                color: header.iconColor
            }
        }
        HeaderButton {
            objectName: "window-header-maximize"
            label: header.chrome.maximizeName
            onClicked: header.chrome.toggleMaximize()
            Rectangle {
                visible: !header.chrome.maximized
                anchors.centerIn: parent
                width: 13; height: 13
                color: "transparent"
                border.width: 2
                border.color: header.iconColor
            }
            Item {
                visible: header.chrome.maximized
                anchors.centerIn: parent
                width: 14; height: 14
                Rectangle {
                    x: 3; y: 0
                    width: 11; height: 11
                    color: "transparent"
                    border.width: 2
                    border.color: header.iconColor
                }
                Rectangle {
                    x: 0; y: 3
                    width: 11; height: 11
                    color: header.color
                    border.width: 2
                    border.color: header.iconColor
                }
            }
        }
        HeaderButton {
            objectName: "window-header-close"
            label: header.chrome.closeName
            hoverColor: Qt.rgba(1, 0, 0, 0.1)
            onClicked: header.chrome.close()
            Rectangle {
                anchors.centerIn: parent
                width: 16; height: 2
                rotation: 45
                color: header.iconColor
            }
            Rectangle {
                anchors.centerIn: parent
                width: 16; height: 2
                rotation: -45
                color: header.iconColor
            }
        }
    }
}
