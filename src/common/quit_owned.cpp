#include "common/quit_owned.h"

#include <QCoreApplication>

namespace kestivo {

void ownUntilQuit(QObject* object)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!object || !application)
        return;
    object->setParent(application);
    // Deferred deletions still run after the signal, before the loop ends.
    QObject::connect(application, &QCoreApplication::aboutToQuit, object, &QObject::deleteLater);
}

} // namespace kestivo
