/*
 * Supplies the shared default lists and address prefixes that the configuration records start
 * from, together with the forgiving readers and the adjustments made to those records. The Tun,
 * Dns and GeoXUrl readers all go through one template, which gives back either a fully read record
 * or a fully default one. Geo-data migration works address by address on the two prefixes defined
 * here. The adjustments return new values and leave their input alone.
 */
#include "models/clash_config.h"

namespace kestivo {

namespace clash_defaults {

const QStringList& defaultNameserver()
{
    // Built on the first call and then shared by reference. Being local to the function, it is
    // ready even when a global record in another file is constructed first.
    static const QStringList list { QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29") };
    return list;
}

const QStringList& nameserver()
{
    static const QStringList list { QStringLiteral("https://dns.alidns.com/dns-query"),
                                    QStringLiteral("https://doh.pub/dns-query"),
                                    QStringLiteral("tls://dns.alidns.com:853"), QStringLiteral("tls://dot.pub:853") };
    return list;
}

const QStringList& fallback()
{
    static const QStringList list { QStringLiteral("https://dns.cloudflare.com/dns-query"),
                                    QStringLiteral("https://dns.google/dns-query"), QStringLiteral("tls://1.1.1.1:853"),
                                    QStringLiteral("tls://8.8.8.8:853") };
    return list;
}

const QStringList& fakeIpFilter()
{
    static const QStringList list {
        QStringLiteral("+.lan"),
        QStringLiteral("+.local"),
        QStringLiteral("localhost.ptlogin2.qq.com"),
        QStringLiteral("+.msftconnecttest.com"),
        QStringLiteral("+.msftncsi.com"),
        QStringLiteral("captive.apple.com"),
        QStringLiteral("connectivitycheck.gstatic.com"),
        QStringLiteral("+.push.apple.com"),
        QStringLiteral("time.*.com"),
        QStringLiteral("ntp.*.com"),
        QStringLiteral("stun.*.*"),
        QStringLiteral("stun.*.*.*"),
        QStringLiteral("+.stun.*.*"),
    };
    return list;
}

const QStringList& fallbackFilterDomain()
{
    static const QStringList list { QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                                    QStringLiteral("+.youtube.com") };
    return list;
}

const QString& geoDataPrefix()
{
    // The closing slash is needed, because file names are appended directly and migrateAddress
    // swaps one prefix for the other.
    static const QString prefix = QStringLiteral("https://testingcf.jsdelivr.net/gh/MetaCubeX/meta-rules-dat@release/");
    return prefix;
}

const QString& legacyGeoDataPrefix()
{
    static const QString prefix
        = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/");
    return prefix;
}

} // namespace clash_defaults

namespace {

template <typename T> T safeRead(const std::optional<Json>& j)
{
    if (!j || j->is_null())
        return T {};
    // One bad field discards the whole record: if fromJson throws over the stack, a stored mtu of
    // 1500 is lost as well and the result has 9000.
    try {
        return T::fromJson(*j);
    } catch (const std::exception&) {
        return T {};
    }
}

QString migrateAddress(const QString& address)
{
    const QString& legacy = clash_defaults::legacyGeoDataPrefix();
    if (!address.startsWith(legacy))
        return address;
    // Only the prefix is replaced, so a file name such as "geoip.dat" is kept. The new prefix does
    // not begin with the legacy one, so migrating twice changes nothing more.
    return clash_defaults::geoDataPrefix() + address.mid(legacy.size());
}

} // namespace

Tun Tun::safeFormJson(const std::optional<Json>& j)
{
    return safeRead<Tun>(j);
}

Tun Tun::getRealTun(RouteMode) const
{
    // The change is made on a copy, so the user's stored route list survives in this record;
    // enable, device, stack, DNS hijack and mtu carry over.
    return copyWith([](Tun& t) {
        t.autoRoute = true;
        t.routeAddress.clear();
    });
}

Dns Dns::safeDnsFromJson(const std::optional<Json>& j)
{
    return safeRead<Dns>(j);
}

GeoXUrl GeoXUrl::safeFormJson(const std::optional<Json>& j)
{
    return safeRead<GeoXUrl>(j);
}

GeoXUrl migrateGeoXUrl(const GeoXUrl& geoXUrl)
{
    // The values are matched by position and all are strings, so this order must follow the member
    // order in GeoXUrl; a swap would still compile.
    return GeoXUrl { migrateAddress(geoXUrl.mmdb), migrateAddress(geoXUrl.asn), migrateAddress(geoXUrl.geoip),
                     migrateAddress(geoXUrl.geosite) };
}

} // namespace kestivo
