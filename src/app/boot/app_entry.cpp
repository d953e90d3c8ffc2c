/*
 * Names the compiled-in QML resource that start-up loads as root view.
 */
#include "app/boot/app_entry.h"

namespace kestivo {

QUrl appRootViewUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/app/boot/Main.qml"));
}

} // namespace kestivo
