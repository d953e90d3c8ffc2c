/*
 * Gives the address of the root QML view in the application's resources.
 */
#include "app_entry.h"

namespace kestivo {

QUrl appRootViewUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/ui/Main.qml"));
}

} // namespace kestivo
