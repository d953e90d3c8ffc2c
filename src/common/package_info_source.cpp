/*
 * Keeps one replaceable source of package information, shared under a mutex, with the application
 * object as the fallback.
 */
#include "common/package_info.h"

#include <QCoreApplication>
#include <QMutex>

namespace kestivo {

namespace {

QMutex sourceMutex;
PackageInfoSource& sourceSlot()
{
    static PackageInfoSource source;
    return source;
}

std::optional<PackageInfo> fromApplication()
{
    const QString text = QCoreApplication::applicationVersion();
    const auto plus = text.indexOf(u'+');
    // Both sides of the first '+' must hold text: "1.2.3+45" gives "1.2.3" and "45", while "+45"
    // and "1.2.3+" give none.
    if (plus <= 0 || plus == text.size() - 1)
        return std::nullopt;
    return PackageInfo { QCoreApplication::applicationName().toLower(), text.left(plus), text.mid(plus + 1) };
}

} // namespace

std::optional<PackageInfo> packageInfo()
{
    PackageInfoSource source;
    {
        QMutexLocker lock(&sourceMutex);
        // Copied so that the source runs unlocked: one that installs another source would
        // otherwise deadlock.
        source = sourceSlot();
    }
    try {
        return source ? source() : fromApplication();
    } catch (...) {
        return std::nullopt;
    }
}

void setPackageInfoSource(PackageInfoSource source)
{
    QMutexLocker lock(&sourceMutex);
    sourceSlot() = std::move(source);
}

} // namespace kestivo
