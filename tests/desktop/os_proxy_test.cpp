/*
 * Checks how the system proxy settings are read and how the program tells its own proxy from that
 * of others. Ports and ownership are judged from plain values, in tables of cases, both for one
 * server text and for a list with an entry per kind. The marker, which remembers the server this
 * program applied, is tested on a registry kept in an INI file, including values of the wrong kind
 * and damaged files.
 */
#include "desktop/os_proxy.h"
#include "desktop/registry.h"
#include "desktop/windows_sys_proxy_marker.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

TEST(OsProxy, PortAndForeignJudgement)
{
    // A port is read from two to five digits here: one digit and six digits both give nothing,
    // while a slash after the port does no harm. In text with several kinds the port comes from
    // the http part.
    const struct {
        const char* server;
        std::optional<int> port;
    } ports[] = {
        { "127.0.0.1:7890", 7890 },
        { "127.0.0.1", std::nullopt },
        { "h:1", std::nullopt },
        { "h:123456", std::nullopt },
        { "[::1]:1080", 1080 },
        { "http=127.0.0.1:7890;https=x:1", 7890 },
        { "h:80/", 80 },
    };
    for (const auto& c : ports)
        EXPECT_EQ(osProxyPort(c.server), c.port) << c.server;

    // Foreign means switched on, on this machine and on a port other than ours, 7890. The host is
    // compared as a whole and without regard to case, so "mylocalhost" does not count, and a
    // server without a port is not foreign.
    const struct {
        bool enabled;
        const char* server;
        bool foreign;
    } foreign[] = {
        { true, "localhost:8888", true },    { true, "127.0.0.1:7890", false },  { true, "LOCALHOST:8888", true },
        { true, "10.1.2.3:8080", false },    { false, "localhost:8888", false }, { true, "http=[::1]:9000", true },
        { true, "mylocalhost:8888", false }, { true, "localhost", false },
    };
    for (const auto& c : foreign)
        EXPECT_EQ(isForeignOsProxy({ c.enabled, c.server }, 7890), c.foreign) << c.server;
}

TEST(OsProxy, OwnershipCountsEveryServerWeDidNotSet)
{
    using O = ProxyOwnership;
    const auto manual = [](QList<OsProxyEntry> entries) { return OsProxy { true, {}, std::move(entries) }; };
    const OsProxyEntry http { "http", "127.0.0.1:7890" };
    const OsProxyEntry https { "https", "127.0.0.1:7890" };
    const struct {
        const char* name;
        std::optional<OsProxy> os;
        QStringList ours;
        ProxyOwnership owned;
        QStringList schemes;
    } cases[] = {
        { "exactly ours", manual({ http, https }), { "127.0.0.1:7890" }, O::ours, { "http", "https" } },
        { "our port is a prefix of theirs",
          manual({ { "http", "127.0.0.1:7890" } }),
          { "127.0.0.1:789" },
          O::notOurs,
          {} },
        { "a SOCKS proxy added beside ours",
          manual({ http, https, { "socks", "127.0.0.1:1080" } }),
          { "127.0.0.1:7890" },
          O::oursBeside,
          { "http", "https" } },
        { "the http host changed",
          manual({ { "http", "10.1.2.3:7890" }, https }),
          { "127.0.0.1:7890" },
          O::oursBeside,
          { "https" } },
        { "every host changed",
          manual({ { "http", "10.1.2.3:8080" }, { "https", "10.1.2.3:8080" } }),
          { "127.0.0.1:7890" },
          O::notOurs,
          {} },
        { "switched off",
          OsProxy { false, {}, { http, https } },
          { "127.0.0.1:7890" },
          O::notOurs,
          { "http", "https" } },
        { "a configuration script",
          manual({ { "autoconfig", "http://127.0.0.1:7890/proxy.pac" } }),
          { "127.0.0.1:7890" },
          O::notOurs,
          {} },
        { "nothing of ours to look for", manual({ http }), {}, O::notOurs, {} },
        { "unreadable", std::nullopt, { "127.0.0.1:7890" }, O::ours, {} },
        { "the port this run applied beside the marked one",
          manual({ { "http", "127.0.0.1:7891" }, https }),
          { "127.0.0.1:7890", "127.0.0.1:7891" },
          O::ours,
          { "http", "https" } },
        // The one-line form: one server for everything, or one per kind.
        { "one server text", OsProxy { true, "127.0.0.1:7890" }, { "127.0.0.1:7890" }, O::ours, { "" } },
        { "per-kind server text",
          OsProxy { true, "http=127.0.0.1:7890;https=127.0.0.1:7890;socks=10.0.0.1:1080" },
          { "127.0.0.1:7890" },
          O::oursBeside,
          { "http", "https" } },
        { "a longer port in the server text",
          OsProxy { true, "127.0.0.1:10808" },
          { "127.0.0.1:1080" },
          O::notOurs,
          {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopProxyOwnership(c.os, c.ours), c.owned);
        // Without readable settings there is nothing to list kinds from, so only the ownership is
        // checked.
        if (c.os) {
            EXPECT_EQ(schemesOf(*c.os, c.ours), c.schemes);
        }
    }
}

TEST(SysProxyMarker, ValueNameAndStore)
{
    // Only the last extension is cut off, and a leading dot belongs to the name, so ".hidden" does
    // not become empty.
    EXPECT_EQ(markerValueName("/opt/x/a.b.exe"), "a.b");
    EXPECT_EQ(markerValueName("C:/x/Zuvi.exe"), "Zuvi");
    EXPECT_EQ(markerValueName("/usr/bin/zuvi"), "zuvi");
    EXPECT_EQ(markerValueName("/x/.hidden"), ".hidden");

    QTemporaryDir dir;
    // The folder cfg does not exist yet; the first set has to create it.
    const QString path = dir.filePath("cfg/registry.ini");
    IniRegistry store(path);
    const WindowsSysProxyMarker marker(&store, "/usr/bin/zuvi");
    // Shares the store but has a different program name, to show that set and clear leave the
    // values of others alone.
    const WindowsSysProxyMarker other(&store, "/usr/bin/other.bin");
    EXPECT_EQ(marker.current(), std::nullopt);
    marker.clear(); // nothing to remove: no failure, no file

    marker.set(7890);
    other.set(1080);
    EXPECT_EQ(marker.current(), QString("127.0.0.1:7890"));
    // In Qt's permission flags the last two hex digits stand for the group and for everyone else.
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0) << "owner-only";
    marker.set(7891);
    EXPECT_EQ(marker.current(), QString("127.0.0.1:7891"));

    marker.clear();
    EXPECT_EQ(marker.current(), std::nullopt);
    EXPECT_EQ(other.current(), QString("127.0.0.1:1080")) << "one value per executable name";

    // A value of another kind is no marker.
    {
        // The inner block matters: QSettings writes its changes at the latest when it is
        // destroyed, and the marker must read the file after that.
        QSettings raw(path, QSettings::IniFormat);
        raw.setValue("Software/ZuviSysProxy/zuvi", QStringList { "a", "b" });
    }
    EXPECT_EQ(marker.current(), std::nullopt);
}

TEST(SysProxyMarker, ACorruptStoreIsNoMarkerUntilTheNextApplyRewritesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.ini");
    // The store and the marker outlive all rounds of the loop, so each read has to notice that the
    // file was replaced underneath them.
    IniRegistry store(path);
    const WindowsSysProxyMarker marker(&store, "/usr/bin/zuvi");
    // A section header that is never closed, bytes that are not text, and a long run of brackets.
    // The second gives its length of 5 because it contains a zero byte, which would otherwise end
    // it after two.
    for (const QByteArray& corrupt : { QByteArray("[Software\nZuviSysProxy\\zuvi=127.0.0.1:7890\n"),
                                       QByteArray("\xff\xfe\x00\x01\x02", 5), QByteArray(70000, '[') }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(corrupt);
        file.close();
        EXPECT_EQ(marker.current(), std::nullopt);
        // Clearing a damaged store must not fail, and the set after it has to leave a readable
        // file behind.
        marker.clear();
        marker.set(7890);
        EXPECT_EQ(marker.current(), QString("127.0.0.1:7890"));
    }
}
