import QtQuick
import Kestivo.Ui

// The brand connect control: two soft white halos around a white disc with
// the power glyph and the state's label (a spinner while not ready). A tap
// goes to the connect toggle.
Item {
    id: control
    property connectVisual visual
    property real size: 220
    readonly property real disc: 0.6 * control.size
    readonly property bool settled: control.visual.on && !control.visual.pending
    signal tapped()

    width: control.size
    height: control.size

    Rectangle {
        anchors.centerIn: parent
        width: 0.92 * control.size
        height: width
        radius: width / 2
        color: Theme.withAlpha("white", 0.10)
    }
    Rectangle {
        objectName: "brand-halo"
        anchors.centerIn: parent
        width: 0.76 * control.size
        height: width
        radius: width / 2
        color: Theme.withAlpha("white", SkinViews.brandButtonHalo(control.visual.on, control.visual.pending))
    }
    SoftShadow {
        anchors.fill: face
        anchors.topMargin: 0.06 * control.disc
        anchors.bottomMargin: -0.06 * control.disc
        glowRadius: 0.11 * control.disc
        spread: 0
        cornerRadius: face.radius + glowRadius
        color: BrandLook.discShadow(Theme.revision)
    }
    Rectangle {
        id: face
        objectName: "brand-disc"
        anchors.centerIn: parent
        width: control.disc
        height: width
        radius: width / 2
        color: "white"
        border.width: SkinViews.brandPale(Theme.revision) ? 1.5 : 0
        border.color: Theme.withAlpha(BrandLook.onWhite(Theme.revision), 0.45)
        Behavior on border.width { NumberAnimation { duration: 200 } }
    }
    BusyIndicator {
        objectName: "brand-spinner"
        anchors.centerIn: parent
        visible: control.visual.busy
        running: control.visual.busy
        size: 0.28 * control.disc
        stroke: 3
        color: BrandLook.onWhite(Theme.revision)
    }
    Column {
        anchors.centerIn: parent
        visible: !control.visual.busy
        spacing: 0.02 * control.disc
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "power_settings_new_rounded"
            size: 0.36 * control.disc
            color: SkinViews.brandButtonGlyph(control.visual.on, control.visual.pending, Theme.revision)
        }
        Text {
            id: discLabel
            objectName: "brand-button-label"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 0.8 * control.disc
            textFormat: Text.PlainText
            text: SkinTexts.text(SkinViews.brandButtonLabelKey(control.visual.on, control.visual.pending), SkinTexts.revision)
            color: SkinViews.brandButtonLabel(control.visual.on, control.visual.pending, Theme.revision)
            font.pixelSize: Math.round(Math.max(11, Math.min(20, 0.12 * control.disc)))
            font.weight: Font.Bold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
    }
    RoundTapArea {
        anchors.centerIn: parent
        diameter: control.disc
        active: control.visual.tappable && !control.visual.busy
        label: discLabel.text
        onTapped: control.tapped()
    }
}
