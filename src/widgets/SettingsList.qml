import QtQuick
import Kestivo.Ui
import Kestivo

// The scrolling list of a settings page, its sections (`SettingsSection`
// with `ownCard: false`) stacked in it. In the default look all sections
// share one card, with 16 clear above and below; with the skin's row kit
// each section is the kit's own and the list keeps 24 clear at the bottom.
Flickable {
    id: list
    default property alias sections: column.data

    contentHeight: column.implicitHeight + (RowKit.hasKit ? 24 : 32)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    CommonScrollBar.vertical: CommonScrollBar { autoHide: true }

    ComponentHost {
        objectName: "settings-list-card"
        active: !RowKit.hasKit
        y: 16
        width: list.width
        height: column.implicitHeight
        sourceComponent: SectionCard {}
    }
    Column {
        id: column
        x: RowKit.hasKit ? 0 : 12
        y: RowKit.hasKit ? 0 : 16
        width: RowKit.hasKit ? list.width : list.width - 24
    }
}
