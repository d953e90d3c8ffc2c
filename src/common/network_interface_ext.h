#pragma once

#include <QNetworkInterface>

namespace kestivo {

/// The kernel calls the interface wireless (a "wireless" entry in its sysfs
/// folder under `classNet`).
bool isWifi(const QNetworkInterface& interface, const QString& classNet = QStringLiteral("/sys/class/net"));
/// At least one address of the interface is IPv4.
bool includesIPv4(const QNetworkInterface& interface);

} // namespace kestivo
