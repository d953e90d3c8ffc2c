#include "boardsdk/direct_reachability.h"
#include "l10n/app_localizations.h"
#include "subscription/download_error.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/microsocks_fixture.h"
#include "subscription/subscribe_download_attempt.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QTimer>

using namespace kestivo;
using namespace kestivo::subscription;
using kestivo::test::HttpStub;
using kestivo::test::StubReply;

namespace {

QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}

QString enCount(const char* key, qint64 n)
{
    return AppLocalizations::englishText(QString::fromLatin1(key), { n });
}

const QHostAddress kRelayEgress = test::MicrosocksRelay::kEgress;

class SubscribeDownloadAttemptTest : public test::SubscriptionTest { };

} // namespace

TEST_F(SubscribeDownloadAttemptTest, DiagnosesEachKindOfUnusableBody)
{
    const QString html = QStringLiteral("\n  <!DOCTYPE html><html><body>blocked by the firewall</body></html>");
    const QString sentence = QStringLiteral("this is a plain sentence without any colon at all, long enough");
    const QString yamlish = QStringLiteral("port: 7890\nmode: rule\nlog-level: info\nallow-lan: false\n");
    const struct {
        QString body;
        QString expected;
    } cases[] = {
        { QString(), en("subRespEmpty") },
        // counted before trimming
        { QString(39, u' '), enCount("subRespTooShort", 39) },
        // twenty three-byte characters are sixty bytes
        { QString(20, QChar(0x8282)), enCount("subNotValidConfig", 60) },
        { html, enCount("subRespHtml", html.size()) },
        { QString::fromLatin1(test::SubscriptionTest::shareLinks()),
          en("subRespBase64Generic") + QStringLiteral(" (客户端 flag = zuvi)") },
        { QString::fromLatin1(test::SubscriptionTest::encrypted(plainConfig(), "another-key")) + u'\n',
          en("subDecryptKeyMismatch") },
        { yamlish, enCount("subNotValidConfig", yamlish.size()) },
        { yamlish + QStringLiteral("rules:\n  - MATCH,DIRECT\n"), enCount("subYamlNoProxies", yamlish.size() + 24) },
        { sentence, enCount("subNotValidConfig", sentence.size()) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscribeDownloadAttempt::diagnoseInvalidContent(c.body), c.expected) << c.body.toStdString();
}

TEST_F(SubscribeDownloadAttemptTest, ShortBodiesWithProxiesAreNoConfiguration)
{
    QString body = QStringLiteral("proxies:\nrules:\n");
    body += QString(99 - body.size(), u'#');
    ASSERT_EQ(body.size(), 99);
    EXPECT_FALSE(SubscribeDownloadAttempt::isValidYaml(body));
    EXPECT_EQ(SubscribeDownloadAttempt::diagnoseInvalidContent(body), enCount("subYamlNoProxies", 99));
    EXPECT_TRUE(SubscribeDownloadAttempt::isValidYaml(body + u'#'));
}

TEST_F(SubscribeDownloadAttemptTest, TellsTransportFailuresFromRefusals)
{
    using Kind = DownloadError::Kind;
    const struct {
        DownloadError error;
        bool transport;
    } cases[] = {
        { DownloadError(Kind::http, QStringLiteral("HTTP 403")), false },
        { DownloadError(Kind::http, QStringLiteral("HTTP 404")), false },
        { DownloadError(Kind::http, QStringLiteral("HTTP 502")), true },
        { DownloadError(Kind::http, QStringLiteral("Connection closed while receiving data")), true },
        { DownloadError(Kind::socket, QStringLiteral("Connection refused")), true },
        { DownloadError(Kind::timeout, QStringLiteral("下载超时"), std::chrono::seconds(10)), true },
        { DownloadError(Kind::handshake, QStringLiteral("SSL handshake failed")), true },
        { DownloadError(Kind::format, QStringLiteral("bad UTF-8")), false },
        { DownloadError::cancelledError(), false },
        { DownloadError(Kind::plain, QString::fromUtf8(SubscribeDownloadAttempt::kNoRealNodes)), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscribeDownloadAttempt::isTransportError(std::make_exception_ptr(c.error)), c.transport)
            << c.error.what();
    EXPECT_EQ(DownloadError(Kind::timeout, QStringLiteral("下载超时"), std::chrono::seconds(10)).text(),
              QStringLiteral("TimeoutException after 10s: 下载超时"));
    EXPECT_EQ(DownloadError::cancelledError().text(), QStringLiteral("CancelledException"));
}

TEST_F(SubscribeDownloadAttemptTest, AcceptsPlainAndEncryptedConfigurationsWithTheirHeaders)
{
    HttpStub stub;
    StubReply plain;
    plain.status = 399;
    plain.body = plainConfig();
    plain.headers = { { "Content-Disposition", "attachment; filename=\"My Plan.yaml\"" },
                      { "Subscription-Userinfo", "upload=1; download=2; total=30; expire=1900000000" } };
    stub.set(QStringLiteral("/s/plain"), plain);
    StubReply encryptedReply;
    encryptedReply.body = encrypted(plainConfig()) + "\n";
    stub.set(QStringLiteral("/s/enc"), encryptedReply);

    const auto result = test::await(
        SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/s/plain?token=abc")), CancelToken(), {}));
    EXPECT_EQ(result.url, stub.url(QStringLiteral("/s/plain?token=abc")));
    EXPECT_EQ(result.text, QString::fromUtf8(plainConfig()));
    EXPECT_EQ(result.bytes, plainConfig());
    EXPECT_EQ(result.fileName, QStringLiteral("My Plan.yaml"));
    ASSERT_TRUE(result.info);
    EXPECT_EQ(result.info->total, 30);
    EXPECT_EQ(result.info->expire, 1900000000);
    // Every request names the client's flag and carries a user agent.
    EXPECT_EQ(stub.targets().last(), QStringLiteral("/s/plain?token=abc&flag=zuvi"));
    EXPECT_FALSE(stub.userAgents().last().isEmpty());

    const auto decrypted
        = test::await(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/s/enc")), CancelToken(), {}));
    EXPECT_EQ(decrypted.text, QString::fromUtf8(plainConfig()));
    EXPECT_EQ(decrypted.bytes, encryptedReply.body);
    EXPECT_FALSE(decrypted.fileName);
    EXPECT_FALSE(decrypted.info);
}

TEST_F(SubscribeDownloadAttemptTest, RefusesBodiesWithoutRealNodesOrUndecryptable)
{
    HttpStub stub;
    StubReply internal;
    internal.body = internalOnlyConfig();
    stub.set(QStringLiteral("/internal"), internal);
    StubReply wrongKey;
    wrongKey.body = encrypted(plainConfig(), "not-the-key");
    stub.set(QStringLiteral("/wrong-key"), wrongKey);
    StubReply links;
    links.body = shareLinks();
    stub.set(QStringLiteral("/links"), links);

    EXPECT_EQ(
        failureOf(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/internal")), CancelToken(), {})),
        QStringLiteral("Exception: ") + QString::fromUtf8(SubscribeDownloadAttempt::kNoRealNodes));
    EXPECT_EQ(
        failureOf(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/wrong-key")), CancelToken(), {})),
        QStringLiteral("Exception: ") + en("subDecryptKeyMismatch"));
    EXPECT_TRUE(failureOf(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/links")), CancelToken(), {}))
                    .contains(en("subRespBase64Generic")));
}

TEST_F(SubscribeDownloadAttemptTest, RefusedStatusNeverTriesTheSocksRouteButAServerErrorDoes)
{
    HttpStub stub;
    test::MicrosocksRelay relay(QStringLiteral("sub"), QStringLiteral("pa ss@1"));
    const QString socks = QStringLiteral("socks5://sub:pa%20ss%401@127.0.0.1:%1").arg(relay.port());
    StubReply refused;
    refused.status = 403;
    refused.body = "token is invalid";
    stub.set(QStringLiteral("/refused"), refused);
    StubReply gateway;
    gateway.status = 502;
    stub.set(QStringLiteral("/gateway"), gateway, QHostAddress::LocalHost);
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/gateway"), good, kRelayEgress);

    EXPECT_EQ(
        failureOf(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/refused")), CancelToken(), socks)),
        QStringLiteral("HttpException: HTTP 403"));
    EXPECT_EQ(stub.targets().size(), 1);

    const auto result = test::await(
        SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/gateway")), CancelToken(), socks));
    EXPECT_EQ(result.text, QString::fromUtf8(plainConfig()));
    ASSERT_EQ(stub.peers().size(), 3);
    EXPECT_TRUE(stub.peers().at(2).isEqual(kRelayEgress));
}

TEST_F(SubscribeDownloadAttemptTest, DirectTimeoutThenSocksSuccessSendsTheHostOverSocksFirstNextTime)
{
    HttpStub stub;
    test::MicrosocksRelay relay(QStringLiteral("sub"), QStringLiteral("secret"));
    const QString socks = QStringLiteral("socks5h://sub:secret@127.0.0.1:%1/").arg(relay.port());
    StubReply slow;
    slow.headDelayMs = 8000;
    slow.body = plainConfig();
    stub.set(QStringLiteral("/s"), slow, QHostAddress::LocalHost);
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/s"), good, kRelayEgress);
    const QString url = stub.url(QStringLiteral("/s"));
    const QString key = *SubscribeDownloadAttempt::directKeyOf(url);
    EXPECT_EQ(key, QStringLiteral("127.0.0.1:%1").arg(stub.port()));

    EXPECT_EQ(failureOf(SubscribeDownloadAttempt::downloadOne(url, CancelToken(), {})),
              QStringLiteral("TimeoutException after 2s: 下载超时"));
    EXPECT_FALSE(boardsdk::DirectReachability::isMarked(key));

    test::await(SubscribeDownloadAttempt::downloadOne(url, CancelToken(), socks));
    EXPECT_TRUE(boardsdk::DirectReachability::isMarked(key));
    const int before = stub.peers().size();
    test::await(SubscribeDownloadAttempt::downloadOne(url, CancelToken(), socks));
    ASSERT_EQ(stub.peers().size(), before + 1);
    EXPECT_TRUE(stub.peers().last().isEqual(kRelayEgress));
}

TEST_F(SubscribeDownloadAttemptTest, FailedSocksFirstRouteClearsTheMarkAndTriesDirectOnce)
{
    HttpStub stub;
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/s"), good);
    const QString url = stub.url(QStringLiteral("/s"));
    const QString key = *SubscribeDownloadAttempt::directKeyOf(url);
    boardsdk::DirectReachability::markDirectDead(key);
    const QString deadSocks = QStringLiteral("127.0.0.1:%1").arg(test::unusedPort());

    test::await(SubscribeDownloadAttempt::downloadOne(url, CancelToken(), deadSocks));
    EXPECT_FALSE(boardsdk::DirectReachability::isMarked(key));
    EXPECT_EQ(stub.peers().size(), 1);
}

TEST_F(SubscribeDownloadAttemptTest, UnreadableSocksAddressGoesDirect)
{
    HttpStub stub;
    StubReply good;
    good.body = plainConfig();
    stub.set(QStringLiteral("/s"), good);
    const auto result = test::await(SubscribeDownloadAttempt::attemptDownload(
        stub.url(QStringLiteral("/s")), CancelToken(), QStringLiteral("socks5://nohostport"), std::chrono::seconds(5)));
    EXPECT_EQ(result.bytes, plainConfig());
    EXPECT_TRUE(stub.peers().last().isEqual(QHostAddress::LocalHost));
}

TEST_F(SubscribeDownloadAttemptTest, CancelledTokenStopsTheBodyAndNeverTriesAnotherRoute)
{
    HttpStub stub;
    StubReply held;
    held.body = plainConfig();
    held.holdBody = true;
    stub.set(QStringLiteral("/s"), held);
    CancelToken token;
    QTimer::singleShot(300, [token]() mutable { token.cancel(); });
    const QString socks = QStringLiteral("127.0.0.1:%1").arg(test::unusedPort());
    EXPECT_EQ(failureOf(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/s")), token, socks)),
              QStringLiteral("CancelledException"));
    EXPECT_EQ(stub.targets().size(), 1);
    EXPECT_EQ(failureOf(SubscribeDownloadAttempt::downloadOne(stub.url(QStringLiteral("/s")), token, socks)),
              QStringLiteral("CancelledException"));
    EXPECT_EQ(stub.targets().size(), 1);
}
