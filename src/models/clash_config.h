#pragma once

// The user's patch over the core's configuration. Its JSON keys are the
// core's own, so one set of keys serves the stored document and the core
// document.

#include "common/record.h"
#include "common/record_codecs.h"
#include "enum/enums.h"
#include "models/proxy_group.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

/// Configuration values the defaults below are made of.
namespace clash_defaults {
/// The product's display name, used as the TUN device name.
inline const QString tunDevice = QStringLiteral("Kestivo");
/// Plain-DNS resolvers used to resolve the other resolvers and the nodes.
const QStringList& defaultNameserver();
/// Encrypted resolvers in mainland China (DoH, then DoT of the same operators).
const QStringList& nameserver();
/// Encrypted resolvers outside mainland China (DoH, then DoT by address).
const QStringList& fallback();
const QStringList& fakeIpFilter();
const QStringList& fallbackFilterDomain();
/// Where the core's geo-data files are downloaded from now…
const QString& geoDataPrefix();
/// …and where releases before the mirror stored them.
const QString& legacyGeoDataPrefix();
} // namespace clash_defaults

struct Tun {
    bool enable = false;
    QString device = clash_defaults::tunDevice;
    bool autoRoute = false;
    TunStack stack = TunStack::mips;
    QStringList dnsHijack { QStringLiteral("any:53") };
    QStringList routeAddress;
    int mtu = 9000;
    KESTIVO_RECORD(Tun, KESTIVO_FIELD(enable), KESTIVO_FIELD(device), KESTIVO_FIELD_AS(autoRoute, "auto-route"),
                   KESTIVO_FIELD(stack), KESTIVO_FIELD_AS(dnsHijack, "dns-hijack"),
                   KESTIVO_FIELD_AS(routeAddress, "route-address"), KESTIVO_FIELD(mtu))

    /// No object, or one that does not read, gives the whole default Tun.
    static Tun safeFormJson(const std::optional<Json>& j);
    /// The TUN settings actually applied: routes set up automatically, and
    /// never a stored route list. The route mode does not change the result.
    Tun getRealTun(RouteMode routeMode) const;
};

struct FallbackFilter {
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QStringList geosite { QStringLiteral("gfw") };
    QStringList ipcidr { QStringLiteral("240.0.0.0/4") };
    QStringList domain = clash_defaults::fallbackFilterDomain();
    KESTIVO_RECORD(FallbackFilter, KESTIVO_FIELD(geoip), KESTIVO_FIELD_AS(geoipCode, "geoip-code"),
                   KESTIVO_FIELD(geosite), KESTIVO_FIELD(ipcidr), KESTIVO_FIELD(domain))
};

struct Dns {
    bool enable = true;
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QStringList defaultNameserver = clash_defaults::defaultNameserver();
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QStringList fakeIpFilter = clash_defaults::fakeIpFilter();
    OrderedMap<QString, QString> nameserverPolicy;
    QStringList nameserver = clash_defaults::nameserver();
    QStringList fallback = clash_defaults::fallback();
    QStringList proxyServerNameserver = clash_defaults::defaultNameserver();
    FallbackFilter fallbackFilter;
    KESTIVO_RECORD(Dns, KESTIVO_FIELD(enable), KESTIVO_FIELD(listen), KESTIVO_FIELD_AS(preferH3, "prefer-h3"),
                   KESTIVO_FIELD_AS(useHosts, "use-hosts"), KESTIVO_FIELD_AS(useSystemHosts, "use-system-hosts"),
                   KESTIVO_FIELD_AS(respectRules, "respect-rules"), KESTIVO_FIELD(ipv6),
                   KESTIVO_FIELD_AS(defaultNameserver, "default-nameserver"),
                   KESTIVO_FIELD_AS(enhancedMode, "enhanced-mode"), KESTIVO_FIELD_AS(fakeIpRange, "fake-ip-range"),
                   KESTIVO_FIELD_AS(fakeIpFilter, "fake-ip-filter"),
                   KESTIVO_FIELD_AS(nameserverPolicy, "nameserver-policy"), KESTIVO_FIELD(nameserver),
                   KESTIVO_FIELD(fallback), KESTIVO_FIELD_AS(proxyServerNameserver, "proxy-server-nameserver"),
                   KESTIVO_FIELD_AS(fallbackFilter, "fallback-filter"))

    /// Anything that does not read gives the whole default Dns.
    static Dns safeDnsFromJson(const std::optional<Json>& j);
};

struct GeoXUrl {
    QString mmdb = clash_defaults::geoDataPrefix() + QStringLiteral("geoip.metadb");
    QString asn = clash_defaults::geoDataPrefix() + QStringLiteral("GeoLite2-ASN.mmdb");
    QString geoip = clash_defaults::geoDataPrefix() + QStringLiteral("geoip.dat");
    QString geosite = clash_defaults::geoDataPrefix() + QStringLiteral("geosite.dat");
    KESTIVO_RECORD(GeoXUrl, KESTIVO_FIELD(mmdb), KESTIVO_FIELD(asn), KESTIVO_FIELD(geoip), KESTIVO_FIELD(geosite))

    static GeoXUrl safeFormJson(const std::optional<Json>& j);
};

/// Moves addresses that begin with the legacy geo-data prefix to the current
/// one, keeping the rest of each address; other addresses stay as they are.
GeoXUrl migrateGeoXUrl(const GeoXUrl& geoXUrl);

/// An unknown process-lookup mode reads as strict.
using FindProcessModeCodec = record::FallbackEnumCodec<FindProcessMode, FindProcessMode::strict>;

struct ClashConfig {
    int mixedPort = 7890;
    int socksPort = 0;
    int port = 0;
    int redirPort = 0;
    int tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::strict;
    int keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    bool snifferEnable = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    QList<ProxyGroup> proxyGroups;
    QStringList rule;
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    OrderedMap<QString, QString> hosts;
    KESTIVO_RECORD(ClashConfig, KESTIVO_FIELD_AS(mixedPort, "mixed-port"), KESTIVO_FIELD_AS(socksPort, "socks-port"),
                   KESTIVO_FIELD(port), KESTIVO_FIELD_AS(redirPort, "redir-port"),
                   KESTIVO_FIELD_AS(tproxyPort, "tproxy-port"), KESTIVO_FIELD(mode),
                   KESTIVO_FIELD_AS(allowLan, "allow-lan"), KESTIVO_FIELD_AS(logLevel, "log-level"),
                   KESTIVO_FIELD(ipv6), KESTIVO_FIELD_CODEC(findProcessMode, "find-process-mode", FindProcessModeCodec),
                   KESTIVO_FIELD_AS(keepAliveInterval, "keep-alive-interval"),
                   KESTIVO_FIELD_AS(unifiedDelay, "unified-delay"), KESTIVO_FIELD_AS(tcpConcurrent, "tcp-concurrent"),
                   KESTIVO_FIELD_AS(snifferEnable, "sniffer-enable"),
                   KESTIVO_FIELD_CODEC(tun, "tun", record::SafeRecordCodec<Tun>),
                   KESTIVO_FIELD_CODEC(dns, "dns", record::SafeRecordCodec<Dns>),
                   KESTIVO_FIELD_CODEC(geoXUrl, "geox-url", record::SafeRecordCodec<GeoXUrl>),
                   KESTIVO_FIELD_AS(geodataLoader, "geodata-loader"), KESTIVO_FIELD_AS(proxyGroups, "proxy-groups"),
                   KESTIVO_FIELD(rule), KESTIVO_FIELD_AS(globalUa, "global-ua"),
                   KESTIVO_FIELD_AS(externalController, "external-controller"), KESTIVO_FIELD(hosts))

    /// A copy whose TUN settings are changed by change(Tun&).
    template <typename Change> [[nodiscard]] ClashConfig copyWithTun(Change&& change) const
    {
        return copyWith([&](ClashConfig& c) { c.tun = c.tun.copyWith(change); });
    }
};

} // namespace kestivo
