pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestivo.Ui

// The three-way proxy-mode control: rule, global and direct side by side in
// a rounded box, the current one filled with the primary gradient. A tap on
// any segment, the current one included, reports its mode.
Rectangle {
    id: control
    /// "rule", "global" or "direct".
    property string mode: ""
    signal modeChosen(string mode)

    implicitWidth: 320
    implicitHeight: row.implicitHeight + 10
    radius: 26
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 5
        spacing: 0
        Repeater {
            model: SkinViews.modeSegments()
            delegate: Rectangle {
                id: segment
                required property var modelData
                readonly property bool selected: segment.modelData.mode === control.mode
                objectName: "mode-segment-" + segment.modelData.mode
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                implicitHeight: Math.max(42, content.implicitHeight + 12)
                radius: 21
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: segment.selected ? Theme.primary : Theme.withAlpha(Theme.primary, 0)
                        Behavior on color { ColorAnimation { duration: 180 } }
                    }
                    GradientStop {
                        position: 1
                        color: segment.selected ? SkinViews.modeSegmentFillEnd(Theme.primary)
                                                : Theme.withAlpha(Theme.primary, 0)
                        Behavior on color { ColorAnimation { duration: 180 } }
                    }
                }
                Accessible.role: Accessible.Button
                Accessible.name: label.text
                Accessible.checkable: true
                Accessible.checked: segment.selected
                Accessible.focusable: true
                Accessible.onPressAction: control.modeChosen(segment.modelData.mode)

                Rectangle {
                    anchors.fill: parent
                    radius: 21
                    color: Theme.withAlpha(Theme.primary, 0.35)
                    visible: tap.pressed
                }
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 5
                    AppIcon {
                        id: glyph
                        anchors.verticalCenter: parent.verticalCenter
                        name: segment.modelData.icon
                        size: 15
                        color: segment.selected ? Theme.onPrimary : Theme.textSecondary
                    }
                    Text {
                        id: label
                        anchors.verticalCenter: parent.verticalCenter
                        // Ellipsised only when the segment is too narrow.
                        width: Math.min(label.implicitWidth, segment.width - 12 - glyph.width - content.spacing)
                        text: SkinTexts.text(segment.modelData.labelKey, SkinTexts.revision)
                        textFormat: Text.PlainText
                        color: segment.selected ? Theme.onPrimary : Theme.textPrimary
                        font.pixelSize: Math.round(14 * TextScale.factor)
                        font.weight: segment.selected ? Font.Bold : Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                TapHandler {
                    id: tap
                    onTapped: control.modeChosen(segment.modelData.mode)
                }
            }
        }
    }
}
