/*
 * Drives the view models of the tools page against a running core and checks what a user would
 * see: DNS answers, toasts, the memory figure and the message after the core has stopped. The
 * fixture builds the app state over a temporary preferences file, and services() joins quiet
 * defaults with calls that go to the core, so a model's action travels through the handler and
 * back. The last test feeds raw samples straight to the memory parser and needs no core.
 */
#include "core_handler_fixture.h"

#include "common/storage/key_value_store.h"
#include "desktop/quic_block.h"
#include "l10n/localization.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/holder_container.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/tools/dashboard_model.h"
#include "views/tools/dns_query_model.h"
#include "views/tools/tools_model.h"
#include "views/tools_services_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

// The tools page's diagnostics through a real core handler and the
// stand-in core.
class ToolsAgainstTheCore : public ::testing::Test {
protected:
    ToolsAgainstTheCore()
    {
        // The expected toasts and messages are English text, so the language must not depend on
        // the machine.
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        prefs = std::make_unique<Preferences>(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))));
        bootstrap = std::make_unique<AppBootstrap>(*prefs);
        global = std::make_unique<GlobalState>(*bootstrap);
        global->setConfig(AppBootstrap::fallbackConfig());
        global->setAppState(AppBootstrap::createInitialAppState(10));
        global->setPackageInfo(AppBootstrap::fallbackPackageInfo());
        holders = std::make_unique<HolderContainer>(*global);
        quic = std::make_unique<QuicBlock>(*prefs);
    }
    ~ToolsAgainstTheCore() override
    {
        // Members are destroyed in reverse order, which would take quic before holders; this lets
        // holders go first. The state behind toolsGuards() is no member of the fixture, so it is
        // put back to its default by hand for the next test.
        holders.reset();
        toolsGuards() = {};
    }

    // The lambdas keep references to the core and to this fixture, so both must outlive every
    // model built on the result.
    ToolsServices services(MihomoCore& core)
    {
        ToolsServices s = quietToolsServices(*holders, *prefs, *quic);
        s.toast = [this](const QString& text, ToastKind) { toasts.append(text); };
        s.flushDnsCache = [this, &core] {
            ++flushes;
            return core.flushDnsCache();
        };
        s.flushFakeIp = [this, &core] {
            ++flushes;
            return core.flushFakeIp();
        };
        s.updateGeoDatabases = [&core] { return core.updateGeoDatabases(); };
        s.dnsQuery = [&core](QString name, QString type) { return core.dnsQuery(name, type); };
        s.getMemory = [&core] { return core.getMemory(); };
        s.getConnections = [&core] { return core.getConnections(); };
        return s;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
    std::unique_ptr<QuicBlock> quic;
    QStringList toasts;
    int flushes = 0;
};

QStringList chips(const DnsQueryModel& model)
{
    QStringList list;
    for (const QVariant& answer : model.answers())
        list.append(answer.toMap().value(QStringLiteral("chip")).toString());
    return list;
}

TEST_F(ToolsAgainstTheCore, DiagnosticsThroughTheRunningCore)
{
    CoreHandlerUnderTest t;
    // Unescaped in a URL query, the "&type=MX" would become a parameter of its own and the "#"
    // would cut off the rest. The record below is found under the exact name, so an answer proves
    // the escaping.
    const QString oddName = QStringLiteral("a&type=MX#b.example");
    // Names a user may paste: a path, a query, other scripts, 300 characters.
    const QStringList otherNames { QStringLiteral("a/../b?c=d%20e.example"), QStringLiteral("例子.测试"),
                                   QString(300, u'a') + QStringLiteral(".example") };
    Json records { { oddName.toStdString(),
                     Json::array({ { { "type", 1 }, { "data", "192.0.2.7" }, { "TTL", 60 } },
                                   { { "type", 16 }, { "data", "\"hello\"" }, { "TTL", 300 } },
                                   { { "type", 65 }, { "data", "1 . alpn=h2" }, { "TTL", 30 } } }) } };
    for (const QString& name : otherNames)
        records[name.toStdString()] = Json::array({ { { "type", 1 }, { "data", "192.0.2.8" }, { "TTL", 60 } } });
    t.fixture.setBehaviours(Json { { "dnsRecords", records } });
    ASSERT_EQ(await(t.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    ToolsServices s = services(*t.core);

    DnsQueryModel dns(s);
    dns.setType(QStringLiteral("TXT"));
    await(dns.run(oddName));
    EXPECT_EQ(dns.state(), QStringLiteral("answers")) << dns.message().toStdString();
    // TXT was asked for, yet the three records appear in their order: type 1 as A, 16 as TXT, and
    // 65 by its number.
    EXPECT_EQ(chips(dns), (QStringList { "A", "TXT", "TYPE65" })) << "the name reached the core as it was typed";
    dns.setType(QStringLiteral("A"));
    await(dns.run(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(chips(dns), QStringList { "A" });
    for (const QString& name : otherNames) {
        await(dns.run(name));
        // Must be fatal, since first() below needs a non-empty list. The name is cut to 40
        // characters because one of them has 308.
        ASSERT_EQ(dns.answers().size(), 1) << name.left(40).toStdString() << dns.message().toStdString();
        EXPECT_EQ(dns.answers().first().toMap().value(QStringLiteral("value")).toString(), QStringLiteral("192.0.2.8"));
    }

    ToolsModel tools(s);
    await(tools.flushCache());
    // Both flush calls add to the same counter, so one flushCache() that clears the DNS and the
    // FakeIP cache gives 2.
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(toasts.last(), QStringLiteral("DNS / FakeIP cache cleared"));
    tools.activate(QStringLiteral("updateGeo"));
    tools.activate(QStringLiteral("updateGeo"));
    // One toast from the flush, two for the starts and one for the end make 4: the second
    // activation falls into the running update and brings no second "updated" toast.
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(toasts.mid(1),
              (QStringList { "Updating Geo database…", "Updating Geo database…", "Geo database updated" }));
    EXPECT_TRUE(prefs->store()->getInt(QStringLiteral("geo_last_update_ms_v1")));

    DashboardModel dashboard(s);
    EXPECT_TRUE(waitUntil([&] { return dashboard.memory() > 0; }, std::chrono::seconds(10)))
        << "the core's memory sample shows";

    // With the core gone the query must end in the failed state with a readable message, not in an
    // exception out of run().
    await(t.core->shutdown());
    await(dns.run(QStringLiteral("example.com")));
    EXPECT_EQ(dns.state(), QStringLiteral("failed"));
    EXPECT_TRUE(dns.message().startsWith(QStringLiteral("Resolution failed: ")));
}

TEST(CoreMemorySample, LargeAndOddSamples)
{
    // 5368709120 is 5 * 2^30, more than 32 bits hold, so the expected value is shifted as qint64.
    // A bare number is accepted as the sample; negative, huge, quoted or unparsable values give 0.
    const std::pair<const char*, qint64> cases[] {
        { R"({"inuse":5368709120,"oslimit":0})", qint64(5) << 30 },
        { R"({"inuse":-3})", 0 },
        { R"({"inuse":1e300})", 0 },
        { R"({"inuse":"12"})", 0 },
        { R"(4096)", 4096 },
        { R"(not json)", 0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MihomoCore::memoryOf(QString::fromLatin1(text)), expected) << text;
}

} // namespace

} // namespace kestivo::test
