#include "common/log/device_info.h"

#include <QSysInfo>

namespace kestivo {

QString osVersionLabel()
{
    return QSysInfo::prettyProductName();
}

QString deviceSummary()
{
    QString product
        = QString(QSysInfo::productType() + u' ' + QSysInfo::productVersion()).replace(u'|', u'/').simplified();
    const QString run = QStringLiteral("run=") + QSysInfo::kernelType() + u'_' + QSysInfo::currentCpuArchitecture();
    return product.isEmpty() ? run : product + u' ' + run;
}

} // namespace kestivo
