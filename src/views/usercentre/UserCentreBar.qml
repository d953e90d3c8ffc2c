import QtQuick
import Kestivo.Ui
import Kestivo

// The bar of an account sub-page: back, the title, and a refresh that turns
// while the page's value loads (a started turn is finished).
Item {
    id: bar
    property string title: ""
    property bool loading: false
    property string namePrefix: ""
    signal back()
    signal refresh()

    height: 52

    Item {
        objectName: bar.namePrefix + "-back"
        x: 4
        width: 44
        height: bar.height
        Accessible.role: Accessible.Button
        Accessible.name: Localization.texts.t("back")
        Accessible.focusable: true
        Accessible.onPressAction: bar.back()
        AppIcon {
            anchors.centerIn: parent
            name: "arrow_back"
            size: 22
            color: Theme.textPrimary
        }
        TapHandler { onTapped: bar.back() }
    }
    Text {
        anchors.centerIn: parent
        width: parent.width - 112
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: bar.title
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Item {
        objectName: bar.namePrefix + "-refresh"
        anchors.right: parent.right
        anchors.rightMargin: 4
        width: 44
        height: bar.height
        Accessible.role: Accessible.Button
        Accessible.name: Localization.texts.t("refresh")
        Accessible.focusable: true
        Accessible.onPressAction: bar.refresh()
        AppIcon {
            anchors.centerIn: parent
            name: "refresh"
            size: 22
            color: Theme.textPrimary
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 700
                loops: Animation.Infinite
                running: bar.loading
                alwaysRunToEnd: true
            }
        }
        TapHandler { onTapped: bar.refresh() }
    }
}
