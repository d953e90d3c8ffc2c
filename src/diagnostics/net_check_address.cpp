/*
 * Sorts a single IP address by fixed prefixes of its bytes, without any lookup or state.
 */
#include "diagnostics/net_check_address.h"

#include <QAbstractSocket>
#include <QHostAddress>

namespace kestivo::diagnostics {

bool isPolluted(const QHostAddress& address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol: {
        const quint32 v4 = address.toIPv4Address();
        const int a = int(v4 >> 24);
        const int b = int((v4 >> 16) & 0xff);
        // Ranges that do not end on a whole byte need the second one: 172.16 to 172.31 match,
        // 172.32 does not. The last test takes in everything from 224 up to 255.
        return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31)
            || (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127) || (a == 198 && (b == 18 || b == 19))
            || a >= 224;
    }
    case QAbstractSocket::IPv6Protocol: {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        bool allZero = true;
        for (int i = 0; i < 16; ++i)
            allZero = allZero && v6[i] == 0;
        // The masks compare only the prefix bits: fe80 to febf for link-local, and fc or fd as
        // first byte for unique local addresses.
        return allZero || (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) || (v6[0] & 0xfe) == 0xfc;
    }
    default:
        return true;
    }
}

bool isTeredoAddress(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return v6[0] == 0x20 && v6[1] == 0x01 && v6[2] == 0x00 && v6[3] == 0x00;
}

} // namespace kestivo::diagnostics
