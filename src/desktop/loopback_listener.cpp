#include "desktop/loopback_listener.h"

#include <QFile>

namespace kestivo {

namespace {

/// The owner of a listening socket in one of the kernel's socket tables
/// ("sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt
/// uid ..."; addresses in hex, state 0A for LISTEN) whose local address is
/// one of the given ones.
std::optional<uid_t> listenerIn(const QString& tablePath, const QList<QByteArray>& addresses)
{
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    table.readLine(); // the heading
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8 || fields[3] != "0A" || !addresses.contains(fields[1]))
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid_t(uid);
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> loopbackListenerOwner(quint16 port)
{
    const QByteArray hexPort = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // 127.0.0.1 and every IPv4 address; then the IPv6 wildcard and the
    // IPv4-mapped loopback, which take IPv4 connections as well.
    if (const auto owner = listenerIn(QStringLiteral("/proc/net/tcp"), { "0100007F" + hexPort, "00000000" + hexPort }))
        return owner;
    return listenerIn(QStringLiteral("/proc/net/tcp6"),
                      { "00000000000000000000000000000000" + hexPort, "0000000000000000FFFF00000100007F" + hexPort });
}

} // namespace kestivo
