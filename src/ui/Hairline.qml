import QtQuick
import QtQuick.Window
import Kestivo.Ui

// A dividing line one device pixel tall in the border colour. A thinner line
// is left out by a rasteriser that does not round (the GL one) wherever it
// falls between two pixel centres, as rows of fractional heights put it.
Rectangle {
    implicitHeight: 1 / Screen.devicePixelRatio
    color: Theme.border
}
