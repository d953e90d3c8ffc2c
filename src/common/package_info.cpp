#include "common/package_info.h"

namespace kestivo {

PackageInfo PackageInfo::current()
{
    return PackageInfo { QStringLiteral(KESTIVO_VERSION) };
}

QString PackageInfo::ua() const
{
    return QStringLiteral("Zuvi/v") + version;
}

} // namespace kestivo
