/*
 * Checks the models behind the DNS query, the tools and the dashboard without a running core. A
 * test takes the fixture's services, swaps in the callbacks it needs and only then builds the
 * model from them. DNS answers are canned core texts that go through the real parser, so parsing
 * and display are tested together. Failures come from a MihomoCore that was never started. Calls
 * that return a task are awaited, while the dashboard's own ticks are polled for.
 */
#include "views/tools_fixture.h"

#include "core/facade/mihomo_core.h"
#include "core/mihomo/core_paths.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/tools/dashboard_model.h"
#include "views/tools/dns_query_model.h"
#include "views/tools/tools_model.h"

using namespace kestivo;
using namespace kestivo::test;

namespace {

class DnsQueryTest : public ToolsFixture {
protected:
    // Notes each question as "name/type" and answers it with coreText, whatever was asked. The
    // text is copied into the callback, so it may be a temporary.
    ToolsServices answering(const QString& coreText)
    {
        auto s = services();
        s.dnsQuery = [this, coreText](QString name, QString type) -> QCoro::Task<DnsQueryResult> {
            asked.append(name + u'/' + type);
            co_return MihomoCore::dnsResultOf(coreText);
        };
        return s;
    }
    QStringList asked;
};

TEST_F(DnsQueryTest, AnswersAreListedWithTheirTypeNames)
{
    DnsQueryModel model(
        answering(QStringLiteral(R"({"Status":0,"Answer":[{"name":"a.example.","type":1,"TTL":60,"data":"192.0.2.1"},)"
                                 R"({"name":"a.example.","type":16,"TTL":300,"data":"\"v=spf1 -all\""},)"
                                 R"({"name":"a.example.","type":65,"TTL":30,"data":"1 . alpn=h2"}]})")));
    EXPECT_EQ(model.state(), QStringLiteral("empty"));
    EXPECT_EQ(model.message(), QStringLiteral("Enter a domain to query the core DNS resolution result"));

    await(model.run(QStringLiteral("   ")));
    EXPECT_TRUE(asked.isEmpty()) << "a blank name asks nothing";
    EXPECT_FALSE(model.busy());

    model.setType(QStringLiteral("TXT"));
    // The blanks around the name are trimmed before the core is asked, as the next check shows.
    await(model.run(QStringLiteral(" a.example ")));
    EXPECT_EQ(asked, QStringList { "a.example/TXT" });
    const QVariantList answers = model.answers();
    ASSERT_EQ(answers.size(), 3);
    QStringList chips;
    for (const QVariant& a : answers)
        chips.append(a.toMap().value(QStringLiteral("chip")).toString());
    // Types 1 and 16 have names; 65 has none in the table and shows as its number.
    EXPECT_EQ(chips, (QStringList { "A", "TXT", "TYPE65" }));
    // The quotes are part of the record's data and are kept.
    EXPECT_EQ(answers.at(1).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("\"v=spf1 -all\""));
    EXPECT_EQ(answers.at(1).toMap().value(QStringLiteral("ttl")).toString(), QStringLiteral("TTL 300s"));

    model.setType(QStringLiteral("MX"));
    // Only run() asks the core, so the list still holds the answers of the TXT query.
    EXPECT_EQ(model.answers().size(), 3) << "switching the type does not run the query again";
    // An empty type falls back to A.
    model.setType(QString());
    EXPECT_EQ(model.type(), QStringLiteral("A"));
}

TEST_F(DnsQueryTest, NoRecordsIsNotAnError)
{
    // Status 3 and no "Answer" at all: the model reports "none", which it keeps apart from
    // "failed".
    DnsQueryModel model(answering(QStringLiteral(R"({"Status":3,"Question":[]})")));
    await(model.run(QStringLiteral("nothing.invalid")));
    EXPECT_EQ(model.state(), QStringLiteral("none"));
    EXPECT_EQ(model.message(), QStringLiteral("No records (NXDOMAIN or empty response)"));
}

TEST_F(DnsQueryTest, AStoppedCoreGivesResolveFailed)
{
    // Captured by reference below, so it has to be declared before the model that calls it.
    MihomoCore stopped;
    auto s = services();
    s.dnsQuery = [&stopped](QString name, QString type) { return stopped.dnsQuery(name, type); };
    DnsQueryModel model(s);
    await(model.run(QStringLiteral("example.com")));
    EXPECT_EQ(model.state(), QStringLiteral("failed"));
    EXPECT_TRUE(model.message().startsWith(QStringLiteral("Resolution failed: "))) << model.message().toStdString();
}

TEST_F(DnsQueryTest, NamesAreAskedAsTheyAre)
{
    // Left as they are, the & would start a second type parameter and the # would cut off the rest
    // of the query.
    EXPECT_EQ(core_paths::dnsQuery(QStringLiteral("a&type=MX#b.example"), QStringLiteral("A")),
              QStringLiteral("/dns/query?name=a%26type%3DMX%23b.example&type=A"));
}

TEST_F(DnsQueryTest, OutOfRangeNumbersInAnAnswer)
{
    // TTLs are unsigned 32-bit on the wire; the type is 16-bit. Anything
    // else a server or core sends reads as 0, not as a wrapped number.
    const DnsQueryResult result = MihomoCore::dnsResultOf(
        QStringLiteral(R"({"Answer":[{"type":1,"TTL":4294967295,"data":"a"},{"type":1e20,"TTL":-5,"data":"b"},)"
                       R"({"type":65536,"TTL":1e300,"data":"c"},{"type":28,"TTL":2.5,"data":"d"}]})"));
    // 4294967295 is the largest unsigned 32-bit number and is kept. 65536 is one past the 16-bit
    // range and gives 0, as do 1e20, 1e300 and -5. The fraction 2.5 is in range and is cut to 2.
    ASSERT_EQ(result.answers.size(), 4);
    EXPECT_EQ(result.answers.at(0).ttl, 4294967295LL);
    EXPECT_EQ(result.answers.at(1).type, 0);
    EXPECT_EQ(result.answers.at(1).ttl, 0);
    EXPECT_EQ(result.answers.at(2).type, 0);
    EXPECT_EQ(result.answers.at(2).ttl, 0);
    EXPECT_EQ(result.answers.at(3).type, 28);
    EXPECT_EQ(result.answers.at(3).ttl, 2);
    // The largest TTL once more through the model, since a signed 32-bit step on the way to the
    // label would turn it negative.
    DnsQueryModel model(answering(QStringLiteral(R"({"Answer":[{"type":1,"TTL":4294967295,"data":"a"}]})")));
    await(model.run(QStringLiteral("a.example")));
    EXPECT_EQ(model.answers().first().toMap().value(QStringLiteral("ttl")).toString(),
              QStringLiteral("TTL 4294967295s"));
}

TEST_F(DnsQueryTest, TypeNames)
{
    const std::pair<int, const char*> cases[] { { 1, "A" },    { 2, "NS" },    { 5, "CNAME" },  { 15, "MX" },
                                                { 16, "TXT" }, { 28, "AAAA" }, { 65, "TYPE65" } };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(DnsQueryModel::typeName(type), QString::fromLatin1(name));
}

class DashboardTest : public ToolsFixture { };

TEST_F(DashboardTest, TicksReadMemoryConnectionsAndToday)
{
    auto s = services();
    int memory = 0;
    s.getMemory = [&] { return memory; };
    s.getConnections = []() -> QCoro::Task<QList<Connection>> { co_return QList<Connection>(3); };
    s.todayTraffic = [] { return std::pair<qint64, qint64> { 2048, 1536 }; };
    memory = 5 * 1024 * 1024;
    DashboardModel model(s);
    // The connection count arrives through a task, so the first tick is not finished when the
    // constructor returns.
    ASSERT_TRUE(waitUntil([&] { return model.connections() == 3; }));
    const QVariantList cards = model.cards();
    // Cards are known by their place: 1 is the download rate, 2 memory, 3 connections, 6 and 7 the
    // two numbers of todayTraffic in their order. Units go by 1024, so 1536 reads "1.5 KB".
    const auto value = [&](int i) { return cards.at(i).toMap().value(QStringLiteral("value")).toString(); };
    EXPECT_EQ(value(0), QStringLiteral("0 B")) << "no sample yet";
    EXPECT_EQ(value(2), QStringLiteral("5 MB"));
    EXPECT_EQ(value(3), QStringLiteral("3"));
    EXPECT_EQ(value(6), QStringLiteral("2 KB"));
    EXPECT_EQ(value(7), QStringLiteral("1.5 KB"));
    EXPECT_TRUE(model.downRates().isEmpty());

    // The second number is the download rate: 4096 bytes show as "4 KB" on card 1 and become the
    // first point of downRates().
    holders->get(trafficsProvider).add(Traffic(100, 4096));
    EXPECT_EQ(model.cards().at(1).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("4 KB"));
    EXPECT_EQ(model.downRates(), QList<qreal> { 4096 });
}

TEST_F(DashboardTest, ACoreUsingMoreThanTwoGigabytesShowsItsMemory)
{
    auto s = services();
    // 5 << 30 is 5368709120, more than a 32-bit int holds, so the 5 is widened before the shift.
    s.getMemory = [] { return qint64(5) << 30; };
    s.getConnections = []() -> QCoro::Task<QList<Connection>> { co_return {}; };
    DashboardModel model(s);
    ASSERT_TRUE(waitUntil([&] { return model.memory() != 0; }));
    EXPECT_EQ(model.cards().at(2).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("5 GB"));
}

TEST_F(DashboardTest, SparklinePoints)
{
    EXPECT_TRUE(DashboardModel::sparklinePoints({ 5 }, 100, 80).isEmpty()) << "one value draws nothing";
    EXPECT_TRUE(DashboardModel::sparklinePoints({ 0, 0, 0 }, 100, 80).isEmpty()) << "all zero draws nothing";
    // Points are spread evenly over the width, 100 / 2 = 50 apart, and scaled to the largest value
    // with y running downwards: 0 lies at 80, 10 at 0 and 5 at 40. A single value has no spacing
    // and an all-zero list no scale, hence the empty results above.
    EXPECT_EQ(DashboardModel::sparklinePoints({ 0, 10, 5 }, 100, 80),
              (QList<QPointF> { QPointF(0, 80), QPointF(50, 0), QPointF(100, 40) }));
}

TEST_F(DnsQueryTest, FlushAndGeoAgainstAStoppedCore)
{
    MihomoCore stopped;
    auto s = services();
    int calls = 0;
    s.flushDnsCache = [&] {
        ++calls;
        return stopped.flushDnsCache();
    };
    s.flushFakeIp = [&] {
        ++calls;
        return stopped.flushFakeIp();
    };
    s.updateGeoDatabases = [&] { return stopped.updateGeoDatabases(); };
    ToolsModel model(s);
    await(model.flushCache());
    // Both caches are tried even though the core is stopped: a failure of one flush does not skip
    // the other.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(toasts.last(), QStringLiteral("Flush failed (core not running?)"));
    await(model.updateGeo());
    EXPECT_EQ(toasts.last(), QStringLiteral("Update failed (core not running?)"));
    // A failed update must not leave a time behind, or the databases would pass for freshly
    // updated.
    EXPECT_FALSE(prefs->store()->getInt(QStringLiteral("geo_last_update_ms_v1")));
}

} // namespace
