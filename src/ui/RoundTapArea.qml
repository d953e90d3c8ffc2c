import QtQuick

// The tap surface of a round connect control: a circle `diameter` across,
// centred where it is placed. Taps beside the circle (on a halo, or the
// empty corner of the control's box) pass it by.
Item {
    id: area
    property real diameter: 100
    property bool active: true
    /// What a tap does, as the control's label says it.
    property string label: ""
    signal tapped()

    width: area.diameter
    height: area.diameter
    Accessible.role: Accessible.Button
    Accessible.name: area.label
    Accessible.focusable: true
    Accessible.onPressAction: if (area.active) area.tapped()
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = area.diameter / 2
            const dx = point.x - r
            const dy = point.y - r
            return dx * dx + dy * dy <= r * r
        }
    }
    TapHandler {
        enabled: area.active
        onTapped: area.tapped()
    }
}
