/*
 * Supplies the compiled-in package identity and formats the User-Agent.
 */
#include "common/package_info.h"

namespace kestivo {

PackageInfo PackageInfo::current()
{
    // buildNumber stays empty: only name and version are set.
    PackageInfo info;
    info.packageName = QStringLiteral("zuvi");
    info.version = QStringLiteral(KESTIVO_VERSION);
    return info;
}

QString PackageInfo::ua() const
{
    return QStringLiteral("Zuvi/v") + version;
}

} // namespace kestivo
