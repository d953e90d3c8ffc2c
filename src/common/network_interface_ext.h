#pragma once

#include <QNetworkInterface>

namespace kestivo {

/// The interface looks like Wi-Fi by its name ("wlan", "wi-fi", "en0", "eth0").
bool isWifi(const QNetworkInterface& interface);
/// At least one address of the interface is IPv4.
bool includesIPv4(const QNetworkInterface& interface);

} // namespace kestivo
