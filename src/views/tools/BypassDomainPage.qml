pragma ComponentBehavior: Bound
import QtQuick
import Kestivo.Ui
import Kestivo

// The bypass list editor, with a Reset action that restores the default list.
AdaptiveSheetScaffold {
    id: frame
    objectName: "tools-sheet-bypass"
    required property BypassPageModel model
    // Where the sheet service shows it: 1 side sheet, 2 page.
    property int sheetType: 2

    type: frame.sheetType
    title: frame.model && frame.model.network ? frame.model.network.bypassTitle : ""
    onCloseRequested: SheetService.dismiss()

    // The sheet service releases the model once the sheet closes: the
    // content goes as soon as this sheet is no longer the top one.
    property int sheetId: 0
    Component.onCompleted: frame.sheetId = SheetService.topId

    ComponentHost {
        anchors.fill: parent
        active: frame.model !== null && frame.model.network !== null && SheetService.topId === frame.sheetId
        sourceComponent: Component {
    Rectangle {
        id: page
        readonly property NetworkSettingsModel model: frame.model.network
        anchors.fill: parent

        color: Theme.shellBackground

        Item {
            id: bar
            width: parent.width
            height: 40
            Button {
                objectName: "bypass-reset"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                filled: false
                iconName: "replay"
                text: page.model.resetText
                onClicked: page.model.resetBypass()
            }
        }
        ListInputPage {
            anchors.top: bar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            model: page.model.bypassModel
        }
    }
}
    }
}
