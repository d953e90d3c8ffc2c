/*
 * Reads a core configuration from JSON, writes it back, copies it with changes and migrates its
 * download addresses, checking the values at each step. An empty object has to give the same
 * configuration as a default-constructed one, so the member defaults and the reader's defaults
 * must be changed together. Writing puts out each key in a fixed order, with null for an absent
 * value, and reading that output restores an equal configuration. The copying, tun and migration
 * helpers return new values, and the tests compare these with the source.
 */
#include "model_fixture.h"
#include "models/clash_config.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::parse;

TEST(ClashConfig, DefaultsOfAnEmptyObject)
{
    const ClashConfig c = ClashConfig::fromJson(Json::object());
    EXPECT_EQ(c, ClashConfig {});
    EXPECT_EQ(c.mixedPort, 7890);
    // These four ports default to 0, so one sum covers them; only the mixed port starts with a
    // number.
    EXPECT_EQ(c.socksPort + c.port + c.redirPort + c.tproxyPort, 0);
    EXPECT_EQ(c.mode, Mode::rule);
    EXPECT_EQ(c.logLevel, LogLevel::error);
    EXPECT_EQ(c.keepAliveInterval, 30);
    EXPECT_TRUE(c.unifiedDelay && c.tcpConcurrent && c.snifferEnable);
    EXPECT_EQ(c.externalController, ExternalControllerStatus::close);
    EXPECT_EQ(c.geodataLoader, GeodataLoader::memconservative);
    EXPECT_FALSE(c.tun.enable);
    EXPECT_EQ(c.tun.stack, TunStack::mips);
    EXPECT_EQ(c.tun.mtu, 9000);
    EXPECT_EQ(c.tun.dnsHijack, QStringList { "any:53" });
    EXPECT_TRUE(c.dns.enable);
    EXPECT_EQ(c.dns.listen, QStringLiteral("0.0.0.0:1053"));
    EXPECT_EQ(c.dns.enhancedMode, DnsMode::fakeIp);
    EXPECT_EQ(c.dns.fakeIpFilter.size(), 13);
    EXPECT_EQ(c.dns.proxyServerNameserver, c.dns.defaultNameserver);
    EXPECT_EQ(c.dns.nameserver.size(), 4);
    EXPECT_EQ(c.dns.fallback.size(), 4);
    EXPECT_EQ(c.dns.fallbackFilter.geoipCode, QStringLiteral("CN"));
    EXPECT_TRUE(c.geoXUrl.geosite.endsWith(QStringLiteral("/geosite.dat")));

    // A key that is present replaces its default even when the rest of the object is missing.
    EXPECT_EQ(Tun::fromJson(parse(R"({"stack": "system"})")).stack, TunStack::system);
}

TEST(ClashConfig, WritesEveryKeyInOrderWithNullForAbsent)
{
    ClashConfig c;
    c.externalController = ExternalControllerStatus::open;
    const Json j = c.toJson();
    QStringList keys;
    // The expected order is not alphabetical, so the JSON type has to keep its keys in insertion
    // order.
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys.join(QLatin1Char(',')),
              QStringLiteral("mixed-port,socks-port,port,redir-port,tproxy-port,mode,allow-lan,log-level,ipv6,"
                             "find-process-mode,keep-alive-interval,unified-delay,tcp-concurrent,sniffer-enable,tun,"
                             "dns,geox-url,geodata-loader,proxy-groups,rule,global-ua,external-controller,hosts"));
    EXPECT_TRUE(j["global-ua"].is_null());
    // The model holds only an open or closed state; the open one is written as this fixed address.
    EXPECT_EQ(j["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(j["tun"].dump(),
              R"({"enable":false,"device":"Kestivo","auto-route":false,"stack":"mips","dns-hijack":["any:53"],)"
              R"("route-address":[],"mtu":9000})");
    // A null reads like a missing key, which the writer depends on, since it puts null for an
    // absent value.
    EXPECT_EQ(ClashConfig::fromJson(parse(R"({"global-ua": null})")), ClashConfig {});
    EXPECT_EQ(ClashConfig::fromJson(j), c);
}

TEST(ClashConfig, NestedTunCopierChangesOnlyTheTun)
{
    ClashConfig c;
    c.mixedPort = 1234;
    // The function edits the Tun of the copy in place, so fields it does not touch, such as the
    // MTU, carry over.
    const ClashConfig changed = c.copyWithTun([](Tun& t) {
        t.enable = true;
        t.stack = TunStack::gvisor;
    });
    EXPECT_TRUE(changed.tun.enable);
    EXPECT_EQ(changed.tun.stack, TunStack::gvisor);
    EXPECT_EQ(changed.tun.mtu, 9000);
    EXPECT_EQ(changed.mixedPort, 1234);
    EXPECT_FALSE(c.tun.enable);
}

TEST(ClashConfig, RealTunAlwaysRoutesAutomatically)
{
    Tun tun;
    tun.routeAddress = { QStringLiteral("10.0.0.0/8") };
    tun.enable = true;
    for (RouteMode mode : enumValues<RouteMode>()) {
        const Tun real = tun.getRealTun(mode);
        EXPECT_TRUE(real.autoRoute);
        EXPECT_TRUE(real.routeAddress.isEmpty());
        EXPECT_TRUE(real.enable);
        EXPECT_EQ(real.mtu, tun.mtu);
    }
}

TEST(ClashConfig, GeoDataMigrationOnlyMovesTheLegacyPrefix)
{
    // Addresses that already have their default values pass through unchanged.
    EXPECT_EQ(migrateGeoXUrl(GeoXUrl {}), GeoXUrl {});

    const QString legacy = clash_defaults::legacyGeoDataPrefix();
    GeoXUrl old;
    old.geosite = legacy + QStringLiteral("geosite.dat");
    // The old prefix stands inside a mirror address here. Replacing it anywhere in the text would
    // break the user's own mirror, so only an address that begins with it is moved.
    old.mmdb = QStringLiteral("https://my.mirror/") + legacy + QStringLiteral("geoip.metadb");
    old.asn = QStringLiteral("https://my.mirror/GeoLite2-ASN.mmdb");
    const GeoXUrl migrated = migrateGeoXUrl(old);
    EXPECT_EQ(migrated.geosite, clash_defaults::geoDataPrefix() + QStringLiteral("geosite.dat"));
    EXPECT_EQ(migrated.mmdb, old.mmdb) << "the prefix further on is not moved";
    EXPECT_EQ(migrated.asn, old.asn);
}
