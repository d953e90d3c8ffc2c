#include "common/async/network_transition_gate.h"
#include "common/http_environment.h"
#include "common/log/board_logger.h"
#include "common/log/console_logger.h"
#include "common/security/encrypted_profile_io.h"
#include "common/storage/app_path.h"
#include "l10n/app_localizations.h"
#include "subscription/downloader_fixture.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/microsocks_fixture.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"

#include <QTimer>

using namespace kestivo;
using namespace kestivo::subscription;
using test::HttpStub;
using test::StubReply;

namespace {

QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}

constexpr qint64 kNow = 1800000000;

SubscriptionInfo expiring(qint64 expire)
{
    SubscriptionInfo info;
    info.expire = expire;
    return info;
}

using SubscriptionDownloaderTest = test::DownloaderFixture;

} // namespace

TEST_F(SubscriptionDownloaderTest, ClassifiesRepliesByStatusBodyAndBothExpiries)
{
    using T = SubResponseType;
    const QString config = QString::fromUtf8(plainConfig());
    const struct {
        const char* name;
        QString body;
        int status;
        std::optional<qint64> panel;
        std::optional<SubscriptionInfo> header;
        T expected;
    } cases[] = {
        { "403 html, panel expired",
          QStringLiteral("\n\n<!DOCTYPE HTML><html>challenge</html>"),
          403,
          kNow - 5,
          {},
          T::invalid },
        { "403 mentions a token", QStringLiteral("Invalid TOKEN"), 403, {}, {}, T::invalid },
        { "403 empty, no panel expiry", QString(), 403, {}, {}, T::expired },
        { "403 while the panel says valid", QString(), 403, kNow + 60, {}, T::invalid },
        { "200 header expired, panel silent", config, 200, {}, expiring(kNow - 1), T::expired },
        { "200 header expired, panel valid", config, 200, kNow + 60, expiring(kNow - 1), T::invalid },
        { "200 providers only", QStringLiteral("proxy-providers:\n  a: {type: http}\n"), 200, {}, {}, T::ok },
        { "200 other text", QStringLiteral("hello"), 200, {}, {}, T::invalid },
        { "200 empty, header expire 0, no panel", QString(), 200, {}, expiring(0), T::invalid },
        { "200 empty, header expire 0, panel past", QString(), 200, kNow - 1, expiring(0), T::expired },
        { "200 empty, header in the future", QString(), 200, kNow - 1, expiring(kNow + 9), T::invalid },
        { "200 empty, panel valid", QString(), 200, kNow + 1, {}, T::invalid },
        { "304", config, 304, {}, {}, T::invalid },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscriptionDownloader::classifyResponse(c.body, c.status, c.panel, c.header, kNow), c.expected)
            << c.name;
}

TEST_F(SubscriptionDownloaderTest, SplitsProxyAddressesAndTellsErrorsApart)
{
    const ProxyConfig twoColons = SubscriptionDownloader::parseProxyConfig(QStringLiteral("http://u:p:q@h.example:80"));
    EXPECT_EQ(twoColons.username, QStringLiteral("u"));
    EXPECT_EQ(twoColons.password, QStringLiteral("p:q"));
    EXPECT_EQ(twoColons.host, QStringLiteral("h.example"));
    const ProxyConfig noColon = SubscriptionDownloader::parseProxyConfig(QStringLiteral("user@h.example:1080"));
    EXPECT_FALSE(noColon.username);
    EXPECT_FALSE(noColon.password);
    const ProxyConfig socks = SubscriptionDownloader::parseProxyConfig(QStringLiteral(" SOCKS5H://a%40b:c@[::1]:9/"));
    EXPECT_EQ(socks.username, QStringLiteral("a@b"));
    EXPECT_EQ(socks.host, QStringLiteral("::1"));
    EXPECT_EQ(socks.port, QStringLiteral("9"));
    try {
        SubscriptionDownloader::parseProxyConfig(QStringLiteral("http://h.example"));
        ADD_FAILURE();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::format);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("代理配置格式错误，缺少端口号: ")));
    }

    using Kind = DownloadError::Kind;
    auto reset = [](DownloadError e) { return SubscriptionDownloader::isTransientReset(std::make_exception_ptr(e)); };
    EXPECT_TRUE(reset(DownloadError(Kind::http, QStringLiteral("Connection closed while receiving data"))));
    EXPECT_FALSE(reset(DownloadError(Kind::http, QStringLiteral("HTTP 502"))));
    EXPECT_TRUE(reset(DownloadError(Kind::socket, QStringLiteral("Read failed"), std::nullopt, QStringLiteral("x"))));
    EXPECT_TRUE(reset(DownloadError(Kind::socket, QStringLiteral("failed"), std::nullopt,
                                    QStringLiteral("Connection reset by peer"))));
    EXPECT_FALSE(reset(DownloadError(Kind::socket, QStringLiteral("Connection refused"))));
    EXPECT_TRUE(reset(DownloadError(Kind::handshake, QStringLiteral("Unexpected EOF during handshake"))));
    EXPECT_FALSE(reset(DownloadError(Kind::timeout, QStringLiteral("下载超时"), std::chrono::seconds(1))));
    auto transport
        = [](DownloadError e) { return SubscriptionDownloader::isTransportFailure(std::make_exception_ptr(e)); };
    EXPECT_FALSE(transport(DownloadError(Kind::http, QStringLiteral("HTTP 404"))));
    EXPECT_TRUE(transport(DownloadError(Kind::http, QStringLiteral("HTTP 503"))));
    EXPECT_FALSE(transport(DownloadError(Kind::format, QStringLiteral("x"))));
}

TEST_F(SubscriptionDownloaderTest, HintProfileNamesTheReasonAndIsAUsableConfiguration)
{
    const QString banned = SubscriptionDownloader::buildExpiredHintYaml(true);
    EXPECT_TRUE(banned.startsWith(QStringLiteral("# _zuvi_expired_hint_marker\nproxies:\n  - {name: \"")));
    EXPECT_TRUE(banned.contains(en("hintNodeBanned")));
    EXPECT_TRUE(banned.contains(en("hintNodeGoRenew")));
    EXPECT_TRUE(banned.endsWith(QStringLiteral("rules:\n  - MATCH,PROXY\n")));
    EXPECT_TRUE(SubscriptionDownloader::buildExpiredHintYaml(false).contains(en("hintNodeExpired")));
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("  \n<HTML>")));
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("x<body>")));
    EXPECT_FALSE(looksLikeHtml(QStringLiteral("proxies: []  ")));
}

TEST_F(SubscriptionDownloaderTest, StoresAUsableReplyAndAHintForAnExpiredAccount)
{
    HttpStub stub;
    StubReply plain;
    plain.body = encrypted(plainConfig());
    plain.headers = { { "content-disposition", "attachment; filename=Plan A" },
                      { "subscription-userinfo", "upload=5; download=6; total=100; expire=0" } };
    stub.set(QStringLiteral("/ok"), plain);
    StubReply refused;
    refused.status = 403;
    stub.set(QStringLiteral("/expired"), refused);

    const Profile ok = test::await(SubscriptionDownloader::downloadSubscription(stub.url(QStringLiteral("/ok")), false,
                                                                                std::nullopt, std::nullopt));
    EXPECT_EQ(ok.label, QStringLiteral("Plan A"));
    EXPECT_EQ(ok.url, stub.url(QStringLiteral("/ok")));
    ASSERT_TRUE(ok.subscriptionInfo);
    EXPECT_EQ(ok.subscriptionInfo->total, 100);
    EXPECT_TRUE(ok.lastUpdateDate);
    EXPECT_EQ(test::await(EncryptedProfileIo::readAsString(appPath().getProfilePath(ok.id))),
              QString::fromUtf8(plainConfig()));

    const Profile hint = test::await(SubscriptionDownloader::downloadSubscription(stub.url(QStringLiteral("/expired")),
                                                                                  true, std::nullopt, std::nullopt));
    EXPECT_EQ(hint.label, en("subscriptionBannedLabel"));
    EXPECT_FALSE(hint.subscriptionInfo);
    EXPECT_EQ(test::await(EncryptedProfileIo::readAsString(appPath().getProfilePath(hint.id))),
              SubscriptionDownloader::buildExpiredHintYaml(true));
}

TEST_F(SubscriptionDownloaderTest, InvalidRepliesAndRefusedStatusesWriteNothing)
{
    HttpStub stub;
    StubReply tokenGone;
    tokenGone.status = 403;
    tokenGone.body = "token refused for node-pass-Q7x";
    stub.set(QStringLiteral("/token"), tokenGone);
    StubReply links;
    links.body = shareLinks();
    stub.set(QStringLiteral("/links"), links);
    StubReply wrongKey;
    wrongKey.body = encrypted(plainConfig(), "wrong-key");
    stub.set(QStringLiteral("/wrong-key"), wrongKey);
    test::MicrosocksRelay relay(QStringLiteral("u"), QStringLiteral("p"));
    const QString socks = QStringLiteral("socks5://u:p@127.0.0.1:%1").arg(relay.port());
    HttpStub core;
    SubscriptionDownloader::runningCoreProxyPort = [&]() -> std::optional<int> { return core.port(); };

    QStringList logs;
    BoardLogger::setInstance(
        std::make_shared<ConsoleLogger>(LoggerLevel::debug, [&](const QString& line) { logs.append(line); }));
    const QStringList before = storedProfiles();
    const QString guide = QStringLiteral("Exception: ") + en("subFormatErrorGuide");
    for (const char* path : { "/token", "/links", "/wrong-key" })
        EXPECT_EQ(failureOf(SubscriptionDownloader::downloadSubscription(stub.url(QString::fromLatin1(path)), false,
                                                                         kNow, socks)),
                  guide)
            << path;
    // A refused status is final: neither the proxy nor the core is tried.
    const int requests = stub.targets().size();
    EXPECT_EQ(failureOf(SubscriptionDownloader::downloadSubscription(stub.url(QStringLiteral("/missing")), false,
                                                                     std::nullopt, socks)),
              QStringLiteral("Exception: HTTP请求失败: HTTP 404"));
    EXPECT_EQ(stub.targets().size(), requests + 1);
    EXPECT_TRUE(core.targets().isEmpty());
    EXPECT_EQ(storedProfiles(), before);
    // An invalid reply is logged by its size, class and diagnosis, never by
    // its content (share links carry node credentials).
    BoardLogger::setInstance(std::make_shared<ConsoleLogger>());
    const QString printed = logs.join(u'\n');
    EXPECT_FALSE(printed.contains(QString::fromLatin1(shareLinks().left(24))));
    EXPECT_FALSE(printed.contains(QStringLiteral("node-pass-Q7x")));
    EXPECT_EQ(logs.filter(QStringLiteral("订阅内容无效: ")).size(), 3);
}

TEST_F(SubscriptionDownloaderTest, RefusedDirectPathGoesThroughThePasswordProtectedSocksProxy)
{
    HttpStub stub;
    StubReply drop;
    drop.drop = true;
    stub.set(QStringLiteral("/s"), drop, QHostAddress::LocalHost);
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/s"), good, test::MicrosocksRelay::kEgress);
    test::MicrosocksRelay relay(QStringLiteral("user"), QStringLiteral("p@ss"));

    const auto fetched = test::await(SubscriptionDownloader::fetchForUpdate(
        stub.url(QStringLiteral("/s")), QStringLiteral("socks5://user:p%40ss@127.0.0.1:%1").arg(relay.port())));
    EXPECT_EQ(fetched.bytes, plainConfig());
    EXPECT_TRUE(stub.peers().last().isEqual(test::MicrosocksRelay::kEgress));

    // With a wrong password the proxy refuses; a direct path that broke off
    // is then retried directly twice, and its error is what the caller sees.
    const int before = stub.targets().size();
    EXPECT_EQ(failureOf(SubscriptionDownloader::downloadSubscription(
                  stub.url(QStringLiteral("/s")), false, std::nullopt,
                  QStringLiteral("socks5://user:wrong@127.0.0.1:%1").arg(relay.port()))),
              QStringLiteral("Exception: HTTP请求失败: Connection closed before full header was received"));
    // (Qt sends a request again once when the connection closes before any reply.)
    ASSERT_GE(stub.peers().size(), before + 3);
    for (int i = before; i < stub.peers().size(); ++i)
        EXPECT_TRUE(stub.peers().at(i).isEqual(QHostAddress::LocalHost));
}

TEST_F(SubscriptionDownloaderTest, BrokenReplyDuringATransitionIsRetriedDirectlyOnceSettled)
{
    HttpStub stub;
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/s"), good);
    StubReply cut = good;
    cut.cutAfterBytes = 20;
    stub.set(QStringLiteral("/s"), cut, std::nullopt, 1);
    // A proxy is given but must not be used while the path is rebuilt.
    const QString deadProxy = QStringLiteral("socks5://127.0.0.1:%1").arg(test::unusedPort());

    auto& gate = NetworkTransitionGate::instance();
    gate.begin();
    QTimer::singleShot(300, [&gate] { gate.end(); });
    const auto fetched = test::await(SubscriptionDownloader::fetchForUpdate(stub.url(QStringLiteral("/s")), deadProxy));
    EXPECT_EQ(fetched.bytes, plainConfig());
    EXPECT_EQ(stub.targets().size(), 2);
    EXPECT_FALSE(gate.transitioning());
}

TEST_F(SubscriptionDownloaderTest, RunningCorePortIsTheLastRouteAndOnlyA200Counts)
{
    HttpStub panel;
    StubReply drop;
    drop.drop = true;
    panel.set(QStringLiteral("/s"), drop);
    // The stand-in for the core's mixed port: an HTTP proxy that answers itself.
    HttpStub core;
    StubReply refused;
    refused.status = 403;
    core.set(QStringLiteral("/s"), refused);
    StubReply relayed;
    relayed.body = plainConfig();
    core.set(QStringLiteral("/s"), relayed, std::nullopt, 1);
    SubscriptionDownloader::runningCoreProxyPort = [&]() -> std::optional<int> { return core.port(); };

    const auto fetched = test::await(SubscriptionDownloader::fetchForUpdate(panel.url(QStringLiteral("/s")), {}));
    EXPECT_EQ(fetched.bytes, plainConfig());
    ASSERT_EQ(core.targets().size(), 1);
    EXPECT_TRUE(core.targets().first().startsWith(panel.url(QStringLiteral("/s"))));

    // A 403 through the core is not taken: the direct route's error stands.
    const QString failure = failureOf(
        SubscriptionDownloader::downloadSubscription(panel.url(QStringLiteral("/s")), false, std::nullopt, {}));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Exception: HTTP请求失败: Connection closed")))
        << failure.toStdString();
    SubscriptionDownloader::runningCoreProxyPort = [] { return std::optional<int>(); };
    const QString withoutCore = failureOf(
        SubscriptionDownloader::downloadSubscription(panel.url(QStringLiteral("/s")), false, std::nullopt, {}));
    EXPECT_EQ(withoutCore, failure);
    EXPECT_EQ(core.targets().size(), 2);
}

TEST_F(SubscriptionDownloaderTest, OutOfTheBoxTheCoreRouteFollowsTheApplicationsRunningCore)
{
    HttpStub panel;
    StubReply drop;
    drop.drop = true;
    panel.set(QStringLiteral("/s"), drop);
    HttpStub core;
    StubReply relayed;
    relayed.body = plainConfig();
    core.set(QStringLiteral("/s"), relayed);
    SubscriptionDownloader::runningCoreProxyPort = installedCorePortHook();
    bool running = false;
    HttpEnvironment::install({ [&] { return running; }, [&] { return core.port(); }, {} });
    struct Restore {
        ~Restore() { HttpEnvironment::install({}); }
    } restore;

    const QString address = panel.url(QStringLiteral("/s"));
    EXPECT_FALSE(failureOf(SubscriptionDownloader::downloadSubscription(address, false, std::nullopt, {})).isEmpty());
    EXPECT_TRUE(core.targets().isEmpty());

    running = true;
    EXPECT_EQ(failureOf(SubscriptionDownloader::downloadSubscription(address, false, std::nullopt, {})), QString());
    ASSERT_EQ(core.targets().size(), 1);
    EXPECT_TRUE(core.targets().first().startsWith(address));
}
