#include "common/network_interface_ext.h"

namespace kestivo {

bool isWifi(const QNetworkInterface& interface)
{
    const auto name = interface.name().toLower();
    return name.contains(QLatin1String("wlan")) || name.contains(QLatin1String("wi-fi")) || name == QLatin1String("en0")
        || name == QLatin1String("eth0");
}

bool includesIPv4(const QNetworkInterface& interface)
{
    const auto entries = interface.addressEntries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry& e) {
        return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
    });
}

} // namespace kestivo
