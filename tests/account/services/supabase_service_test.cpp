// The routing backend client against the stand-in backend on loopback, and
// the hedged request's rules.

#include "../config/board_log_capture.h"
#include "../config/oss_fixture.h"
#include "account/services/hedged_request.h"
#include "account/services/supabase_service.h"
#include "common/async/flow_await.h"
#include "common/build_values.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

const QString kApiKey = QStringLiteral("backend-api-key-for-tests");
const QString kUserIdKey = QString(64, u'K');

TEST(RoutingBackendReplies, ModesFlagsAndUserIds)
{
    for (const char* two : { "2", "\"2\"", "[2]", "[{\"v\": 2}]", "{\"v\": 2.7, \"w\": 1}", "\" 0x2 \"" })
        EXPECT_EQ(SupabaseService::coerceMode(Json::parse(two)), 2) << two;
    for (const char* none : { "[]", "\"two\"", "true", "null", "{}" })
        EXPECT_EQ(SupabaseService::coerceMode(Json::parse(none)), std::nullopt) << none;
    // Numbers wider than an int, and nesting as deep as a bounded reply
    // allows, give no mode: nothing wraps into a valid-looking one.
    for (const char* wide : { "4294967297", "\"4294967297\"", "18446744073709551617", "1e300", "-1e300",
                              "\"-0x-8000000000000000\"", "\"0x+1\"" })
        EXPECT_EQ(SupabaseService::coerceMode(Json::parse(wide)), std::nullopt) << wide;
    const std::string deep = std::string(30000, '[') + "1" + std::string(30000, ']');
    EXPECT_EQ(SupabaseService::coerceMode(Json::parse(deep)), 1);
    EXPECT_TRUE(SupabaseService::coerceFlag(Json::parse(deep)));
    for (const char* on : { "\"T\"", "\" true \"", "1", "[{\"f\": 1}]", "{\"f\": true}" })
        EXPECT_TRUE(SupabaseService::coerceFlag(Json::parse(on))) << on;
    for (const char* off : { "0", "\"yes\"", "[]", "{}", "null" })
        EXPECT_FALSE(SupabaseService::coerceFlag(Json::parse(off))) << off;

    BuildValues::instance().set(SupabaseService::kUserIdKey, "Jefe");
    // RFC 4231, test case 2.
    EXPECT_EQ(SupabaseService::hashEmail(" What do ya want for nothing? "),
              "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
    BuildValues::instance().set(SupabaseService::kUserIdKey, kUserIdKey);
    EXPECT_EQ(SupabaseService::hashEmail("User@Example.com "), "LhB9pTO3x8QPGvB+c8KFLG2FGqVVvj97rhKG6ZM0enc=");
}

QCoro::Task<int> after(std::chrono::milliseconds delay, int value)
{
    co_await sleepFor(delay);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay, RouteError error)
{
    co_await sleepFor(delay);
    throw error;
}

struct HedgeRun {
    std::optional<int> value;
    std::optional<QString> error;
    QStringList log;
    qint64 elapsed = 0;
};

HedgeRun runHedge(std::function<QCoro::Task<int>()> primary, std::function<std::optional<QCoro::Task<int>>()> backup)
{
    HedgeRun run;
    HedgedRoutes<int> routes;
    routes.primary = std::move(primary);
    routes.backup = std::move(backup);
    routes.describeError = SupabaseService::describeError;
    routes.onLog = [&run](const QString& line) { run.log << line; };
    routes.slowAfter = 300ms;
    QElapsedTimer clock;
    clock.start();
    try {
        run.value = await(hedgedRequest<int>(std::move(routes)));
    } catch (const RouteError& e) {
        run.error = e.message();
    }
    run.elapsed = clock.elapsed();
    return run;
}

TEST(HedgedRequest, RoutesAndTheirOutcomes)
{
    const RouteError refused(RouteError::Kind::connectionError, "refused");
    const RouteError status500(RouteError::Kind::badResponse, "status 500", 500);

    // A quick direct answer: the backup is never asked.
    bool asked = false;
    auto quick = runHedge([] { return after(10ms, 1); },
                          [&]() -> std::optional<QCoro::Task<int>> {
                              asked = true;
                              return after(0ms, 2);
                          });
    EXPECT_EQ(quick.value, 1);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(quick.log.isEmpty());

    // A slow direct route: the backup starts and the first answer wins.
    auto slow = runHedge([] { return after(3000ms, 1); }, [] { return std::optional(after(50ms, 2)); });
    EXPECT_EQ(slow.value, 2);
    EXPECT_EQ(slow.log, (QStringList { "备用线路启动(直连慢)", "备用线路成功" }));

    // A direct network failure starts the backup at once; both failing gives
    // the direct route's error.
    auto both = runHedge([&] { return failAfter(50ms, refused); },
                         [&] { return std::optional(failAfter(50ms, RouteError(RouteError::Kind::other, "proxy"))); });
    EXPECT_EQ(both.error, QString("refused"));
    EXPECT_EQ(both.log.first(), "备用线路启动(直连不通)");
    EXPECT_LT(both.elapsed, 300);

    // Without a second route a network failure ends the call.
    auto alone = runHedge([&] { return failAfter(20ms, refused); }, [] { return std::optional<QCoro::Task<int>>(); });
    EXPECT_EQ(alone.error, QString("refused"));

    // An error status of the direct route ends the call while the backup runs.
    auto status = runHedge([&] { return failAfter(500ms, status500); }, [] { return std::optional(after(3000ms, 2)); });
    EXPECT_EQ(status.error, QString("status 500"));
    EXPECT_LT(status.elapsed, 2500);
    // The losing routes are not cancelled: let them end by themselves.
    test::spin(3200ms);
}

class SupabaseServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildValues::instance().set(SupabaseService::kUserIdKey, kUserIdKey);
        BuildValues::instance().set(SupabaseService::kApiKey, kApiKey);
        SupabaseService::resetForTests();
        SupabaseService::proxyUrlResolver = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    }
    void TearDown() override
    {
        BuildValues::instance().set(SupabaseService::kUrlKey, {});
        BuildValues::instance().set(SupabaseService::kApiKey, {});
        SupabaseService::resetForTests();
    }
    static void pointAt(const test::OssStandIn& backend)
    {
        BuildValues::instance().set(SupabaseService::kUrlKey, backend.url() + "/");
    }
    static QStringList backendArgs(QStringList extra = {})
    {
        return QStringList { "--routing-backend", "--rpc-key", kApiKey } + extra;
    }
};

TEST_F(SupabaseServiceTest, RecordNoRecordAndUnreachableDecisions)
{
    test::OssStandIn backend(
        backendArgs({ "--rpc-record", SupabaseService::hashEmail("known@example.com") + "=1", "--rpc-dual" }));
    pointAt(backend);
    ASSERT_TRUE(SupabaseService::isConfigured());

    const auto known = await(SupabaseService::queryUserBuiltin(" Known@Example.com"));
    EXPECT_EQ(known.mode, 1);
    EXPECT_FALSE(known.failed);
    const auto unknown = await(SupabaseService::queryUserBuiltin("new@example.com"));
    EXPECT_EQ(unknown.mode, std::nullopt);
    EXPECT_FALSE(unknown.failed);
    EXPECT_TRUE(await(SupabaseService::isDualOssEnabled()));

    EXPECT_TRUE(await(SupabaseService::syncUser("new@example.com", 0)));
    EXPECT_EQ(await(SupabaseService::queryUserBuiltin("NEW@example.com")).mode, 0);
    EXPECT_FALSE(await(SupabaseService::syncUser("new@example.com", 2)));

    // A wrong key is an error status: failed, not retried through a proxy.
    BuildValues::instance().set(SupabaseService::kApiKey, "wrong");
    EXPECT_TRUE(await(SupabaseService::queryUserBuiltin("known@example.com")).failed);
    EXPECT_FALSE(await(SupabaseService::isDualOssEnabled()));

    BuildValues::instance().set(SupabaseService::kApiKey, kApiKey);
    BuildValues::instance().set(SupabaseService::kUrlKey,
                                QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()));
    const auto down = await(SupabaseService::queryUserBuiltin("known@example.com"));
    EXPECT_TRUE(down.failed);
    EXPECT_EQ(down.mode, std::nullopt);
}

TEST_F(SupabaseServiceTest, ABlockedBackendIsReachedThroughTheBuiltInProxy)
{
    test::OssStandIn backend(backendArgs(
        { "--allow-from", "127.0.0.2", "--rpc-record", SupabaseService::hashEmail("a@example.com") + "=1" }));
    pointAt(backend);
    test::SocksRelay relay("rb", "rb-secret", "127.0.0.2");
    test::BoardLogCapture log;
    // No built-in proxy: the refused direct route ends the call.
    EXPECT_TRUE(await(SupabaseService::queryUserBuiltin("a@example.com")).failed);

    SupabaseService::proxyUrlResolver = [&]() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("socks5://rb:rb-secret@127.0.0.1:%1").arg(relay.port());
    };
    const auto lookup = await(SupabaseService::queryUserBuiltin("a@example.com"));
    EXPECT_EQ(lookup.mode, 1);
    EXPECT_FALSE(lookup.failed);
    EXPECT_TRUE(log.anyContains("查线路(user_lookup): 备用线路启动(直连不通)"));
    EXPECT_TRUE(log.anyContains("查线路(user_lookup): 备用线路成功"));
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.contains("rb-secret")) << line.toStdString();
}

TEST_F(SupabaseServiceTest, SlowDirectRouteIsHedgedAndNotConfiguredSendsNothing)
{
    test::OssStandIn slow(backendArgs({ "--rpc-mode", "slow", "--delay-ms", "2000", "--rpc-dual" }));
    pointAt(slow);
    test::SocksRelay relay("rb", "rb-secret");
    SupabaseService::proxyUrlResolver = [&]() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("socks5://rb:rb-secret@127.0.0.1:%1").arg(relay.port());
    };
    test::BoardLogCapture log;
    // Both routes reach the same slow stand-in; the first answer wins.
    EXPECT_TRUE(await(SupabaseService::isDualOssEnabled()));
    EXPECT_TRUE(log.anyContains("查线路(app_get_flag): 备用线路启动(直连慢)"));
    // The slower route is not cancelled: let it end by itself.
    test::spin(2500ms);

    BuildValues::instance().set(SupabaseService::kUrlKey, {});
    EXPECT_FALSE(SupabaseService::isConfigured());
    EXPECT_FALSE(await(SupabaseService::isDualOssEnabled()));
    EXPECT_FALSE(await(SupabaseService::syncUser("a@example.com", 1)));
    const auto lookup = await(SupabaseService::queryUserBuiltin("a@example.com"));
    EXPECT_FALSE(lookup.failed);
}

TEST_F(SupabaseServiceTest, AFifthProxyEmptiesTheCacheOfProxiedClients)
{
    BuildValues::instance().set(SupabaseService::kUrlKey,
                                QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()));
    int next = 0;
    SupabaseService::proxyUrlResolver = [&]() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("socks5://127.0.0.1:%1").arg(1000 + ++next);
    };
    QList<int> counts;
    for (int i = 0; i < 5; ++i) {
        await(SupabaseService::queryUserBuiltin("a@example.com"));
        counts << SupabaseService::proxyClientCount();
    }
    EXPECT_EQ(counts.last(), 1);
    EXPECT_EQ(counts[3], 4);
}

} // namespace

TEST_F(SupabaseServiceTest, ItsNetworkClientsGoWhenTheApplicationQuitsNotAfterTheApplicationObject)
{
    // A client left to the application object's own end closes its
    // connections after the application has cleared itself; an encrypted one
    // then cannot reach its TLS backend (a warning at every exit).
    const auto managers = [] {
        const auto found
            = QCoreApplication::instance()->findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
        return QSet<QNetworkAccessManager*>(found.begin(), found.end());
    };
    const auto quit = [] {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    };
    // Clients an earlier test left cached (the direct one is made once)
    // would not be made here, nor seen to go: a quit first lets them go, so
    // this query makes its own.
    quit();
    const auto before = managers();
    test::OssStandIn backend(backendArgs(
        { "--allow-from", "127.0.0.2", "--rpc-record", SupabaseService::hashEmail("q@example.com") + "=1" }));
    pointAt(backend);
    test::SocksRelay relay("rb", "rb-secret", "127.0.0.2");
    SupabaseService::proxyUrlResolver = [&]() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("socks5://rb:rb-secret@127.0.0.1:%1").arg(relay.port());
    };
    EXPECT_EQ(await(SupabaseService::queryUserBuiltin("q@example.com")).mode, 1);
    QList<QPointer<QNetworkAccessManager>> made;
    for (auto* manager : managers() - before)
        made.append(manager);
    ASSERT_GE(made.size(), 2) << "the direct and the proxied client";

    quit();
    for (const auto& manager : made)
        EXPECT_TRUE(manager.isNull()) << "still owned by the application object";
}
