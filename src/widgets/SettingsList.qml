import QtQuick
import Kestivo

// The scrolling list of a settings page: 16 clear above and below in the
// default look, 24 at the bottom with the skin's row kit.
Flickable {
    id: list
    default property alias sections: column.data

    contentHeight: column.implicitHeight + (RowKit.hasKit ? 24 : 32)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    CommonScrollBar.vertical: CommonScrollBar { autoHide: true }

    Column {
        id: column
        y: RowKit.hasKit ? 0 : 16
        width: list.width
    }
}
