import QtQuick
import Kestivo.Ui

// The application logo covering a `size` square, cut to a circle, for the
// skins' sign-in pages.
ZuviLogo {
    id: circle
    cornerRadius: circle.size / 2
    shadows: false
}
