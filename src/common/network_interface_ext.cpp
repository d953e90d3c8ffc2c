/*
 * Answers two questions about a network interface: one from a sysfs-style folder tree, the other
 * from the addresses Qt reports.
 */
#include "common/network_interface_ext.h"

#include <QDir>
#include <QFileInfo>

namespace kestivo {

bool isWifi(const QNetworkInterface& interface, const QString& classNet)
{
    const QString name = interface.name();
    // The name becomes one path component; a slash or dot name would lead the lookup outside the
    // interface's folder.
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return QFileInfo::exists(QDir(classNet).filePath(name + QStringLiteral("/wireless")));
}

bool includesIPv4(const QNetworkInterface& interface)
{
    const auto entries = interface.addressEntries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry& e) {
        return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
    });
}

} // namespace kestivo
