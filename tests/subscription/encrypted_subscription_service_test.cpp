/*
 * Runs the encrypted subscription service against scripted loopback servers and checks the result,
 * the error text and the number of requests that arrived. SetUp shortens the static timeouts,
 * removes the fallback proxy and loads a board configuration whose subscription section names the
 * test's own stub; the race tests load other host lists over it. Each test then scripts replies by
 * path, awaits one service call at a time and compares the stub's running request count. The
 * timeouts, hooks and board configuration are static, so TearDown has to reset them before the
 * next test.
 */
#include "account/config/board_config.h"
#include "l10n/app_localizations.h"
#include "subscription/encrypted_subscription_service.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"
#include "support/loopback_port.h"

using namespace kestivo;
using namespace kestivo::subscription;
using test::HttpStub;
using test::StubReply;

namespace {

// The English text of a localization key, so that expected errors follow the string table instead
// of being copied into the tests.
QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}

class EncryptedSubscriptionServiceTest : public test::SubscriptionTest {
protected:
    void SetUp() override
    {
        test::SubscriptionTest::SetUp();
        EncryptedSubscriptionService::timings()
            = { std::chrono::milliseconds(500), std::chrono::milliseconds(2000), std::chrono::milliseconds(20) };
        SubscriptionDownloader::timings() = { std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                                              std::chrono::milliseconds(500), std::chrono::milliseconds(20) };
        EncryptedSubscriptionService::fallbackProxyUrl
            = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // Clears any configuration left in the static state before this test's settings are
        // loaded.
        account::BoardConfig::reset();
        auto settings = account::ConfigSettings::fallback();
        // Replaces the source list with one loopback address, so these settings name no outside
        // server as a remote source.
        settings.remoteConfig.sources = { account::RemoteSourceConfig {
            QStringLiteral("s"), QStringLiteral("http://127.0.0.1:9/x"), {}, {}, {} } };
        test::await(account::BoardConfig::initialize(settings));
        // An empty path gives just scheme, address and port; the request path comes from the
        // endpoint templates in useHosts.
        useHosts({ stub.url(QString()) });
    }
    /// The remote configuration's subscription section names these hosts,
    /// in this order.
    static void useHosts(const QStringList& hosts)
    {
        // Each host offers a plain route and an encrypted one. With the token tok123 the templates
        // become /sub/tok123 and /encrypt/tok123, which are the paths the tests script on their
        // stubs.
        Json urls = Json::array();
        for (const QString& host : hosts)
            urls.push_back(Json { { "url", host.toStdString() },
                                  { "description", "s" },
                                  { "supportEncrypt", true },
                                  { "endpoints",
                                    { { "v1", { { "path", "/sub/{token}" } } },
                                      { "v2", { { "path", "/encrypt/{token}" }, { "isEncrypt", true } } } } } });
        test::await(account::BoardConfig::loadParsedConfig(
            Json { { "proxy", Json::array() }, { "subscription", { { "urls", urls }, { "enableEncrypt", true } } } }));
    }
    void TearDown() override
    {
        account::BoardConfig::reset();
        EncryptedSubscriptionService::loginSubscribeUrl = m_login;
        EncryptedSubscriptionService::fallbackProxyUrl = m_proxy;
        EncryptedSubscriptionService::timings() = {};
        SubscriptionDownloader::timings() = {};
        test::SubscriptionTest::TearDown();
    }

    // GoogleTest builds a new fixture object for each test, so the request record starts empty and
    // the port is already known when SetUp runs.
    HttpStub stub;

private:
    std::function<QCoro::Task<QString>()> m_login;
    std::function<QCoro::Task<std::optional<QString>>()> m_proxy;
};

} // namespace

TEST_F(EncryptedSubscriptionServiceTest, PayloadIsTheDataTextOfAJsonWrapperElseTheBody)
{
    // The leading space shows that a wrapper is still recognised when white space comes before the
    // brace.
    EXPECT_EQ(EncryptedSubscriptionService::parseBody(QStringLiteral(" {\"data\": \"abc\"}"), QStringLiteral("u")).data,
              QStringLiteral("abc"));
    // Here data is a number and not text, so the body is kept whole, although it is valid JSON.
    EXPECT_EQ(EncryptedSubscriptionService::parseBody(QStringLiteral("{\"data\": 5}"), std::nullopt).data,
              QStringLiteral("{\"data\": 5}"));
    const auto plain = EncryptedSubscriptionService::parseBody(QStringLiteral("QUJD"), QStringLiteral("total=1"));
    EXPECT_EQ(plain.data, QStringLiteral("QUJD"));
    EXPECT_EQ(plain.subscriptionUserinfo, QStringLiteral("total=1"));
}

TEST_F(EncryptedSubscriptionServiceTest, FetchesAndDecryptsByToken)
{
    // The cipher text sits in a JSON wrapper and the usage figures travel in a response header, so
    // one reply covers unwrapping, decryption and header pickup.
    StubReply wrapped;
    wrapped.body = "{\"data\": \"" + encrypted(plainConfig()) + "\"}";
    wrapped.headers = { { "x-subscription-userinfo", "upload=1; total=9" } };
    stub.set(QStringLiteral("/encrypt/tok123"), wrapped);
    const auto result
        = test::await(EncryptedSubscriptionService::getSubscriptionSmart(QStringLiteral("tok123"), false, true));
    ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
    EXPECT_TRUE(result.encryption);
    EXPECT_EQ(result.data, QString::fromUtf8(plainConfig()));
    EXPECT_TRUE(result.keyUsed);
    EXPECT_EQ(result.subscriptionUserinfo, QStringLiteral("upload=1; total=9"));
    // The printed form says only that a key was set and doesn't show the key itself.
    EXPECT_EQ(result.toString(), QStringLiteral("SubscriptionResult(success: true, encryption: true, keyUsed: <set>)"));
    // The service adds a query to the address. The stub looks up replies by path alone, so the
    // scripted entry still matches.
    EXPECT_TRUE(stub.targets().last().startsWith(QStringLiteral("/encrypt/tok123?")));

    // A plain configuration on the encrypted route is a key mismatch, never a fallback.
    StubReply plain;
    plain.body = plainConfig();
    stub.set(QStringLiteral("/encrypt/plain"), plain);
    const auto mismatch
        = test::await(EncryptedSubscriptionService::getSubscriptionSmart(QStringLiteral("plain"), true, true));
    EXPECT_FALSE(mismatch.success);
    // The message template has a {0} placeholder for the reason. Taking section 0 to 0 keeps the
    // text before it, so the check doesn't depend on the reason's wording.
    EXPECT_TRUE(mismatch.error->startsWith(en("esDecryptFailed").section(QStringLiteral("{0}"), 0, 0)));

    // Without encryption the payload comes back as it is, not decrypted.
    const auto normal
        = test::await(EncryptedSubscriptionService::getSubscriptionSmart(QStringLiteral("tok123"), false, false));
    EXPECT_TRUE(normal.success);
    EXPECT_FALSE(normal.encryption);
    EXPECT_FALSE(normal.keyUsed);
    // Only /encrypt/tok123 is scripted and any other path would get the stub's 404, so this
    // payload came from the encrypted address with its wrapper removed and its cipher text
    // untouched. The comparison needs encrypted() to return the same text for the same input on
    // both calls.
    EXPECT_EQ(normal.data, QString::fromLatin1(encrypted(plainConfig())));
}

TEST_F(EncryptedSubscriptionServiceTest, RefusedStatusEndsAtOnceAndServerErrorsAreRetried)
{
    StubReply gone;
    gone.status = 404;
    stub.set(QStringLiteral("/encrypt/t404"), gone);
    StubReply gateway;
    gateway.status = 502;
    stub.set(QStringLiteral("/encrypt/t502"), gateway);

    const auto refused
        = test::await(EncryptedSubscriptionService::getEncryptedSubscription(QStringLiteral("t404"), false, true));
    EXPECT_EQ(refused.error, QStringLiteral("HTTP请求失败: 404"));
    // The count is taken before the second fetch, because the stub adds up requests over the whole
    // test. One request means that the 404 wasn't tried again.
    EXPECT_EQ(stub.targets().size(), 1);
    const auto failing
        = test::await(EncryptedSubscriptionService::getEncryptedSubscription(QStringLiteral("t502"), false, true));
    EXPECT_EQ(failing.error, QStringLiteral("HTTP请求失败: 502"));
    // One request for the 404 plus three for the 502 makes four. A further download through the
    // fallback chain would have made it five, so a server error ends after the retries.
    EXPECT_EQ(stub.targets().size(), 4);
}

TEST_F(EncryptedSubscriptionServiceTest, TimeoutsLeadToTheFallbackChainAndThenFail)
{
    StubReply slow;
    // Longer than every timeout set in SetUp, the largest of which is 2000 ms, so no attempt gets
    // to see the head.
    slow.headDelayMs = 3000;
    slow.body = encrypted(plainConfig());
    stub.set(QStringLiteral("/encrypt/slow"), slow);
    const auto result
        = test::await(EncryptedSubscriptionService::getEncryptedSubscription(QStringLiteral("slow"), false, true));
    EXPECT_EQ(result.error, QStringLiteral("请求超时"));
    // Three direct attempts, then the downloader's direct one.
    EXPECT_EQ(stub.targets().size(), 4);

    // A body that trickles is cut off by its own limit.
    StubReply held;
    // The head arrives in time and announces a length, but no body byte follows, so the wait for
    // the head can't be what ends this request.
    held.holdBody = true;
    held.body = encrypted(plainConfig());
    stub.set(QStringLiteral("/encrypt/held"), held);
    // Changes this one limit for the rest of the test; TearDown resets the whole set.
    EncryptedSubscriptionService::timings().body = std::chrono::milliseconds(300);
    const auto heldResult
        = test::await(EncryptedSubscriptionService::getEncryptedSubscription(QStringLiteral("held"), false, true));
    EXPECT_FALSE(heldResult.success);
}

TEST_F(EncryptedSubscriptionServiceTest, TokenFromTheSignedInAccount)
{
    QString address;
    // The hook holds address by reference, so each assignment below changes what the next call
    // sees without installing a new hook.
    EncryptedSubscriptionService::loginSubscribeUrl = [&]() -> QCoro::Task<QString> { co_return QString(address); };
    // No token is passed, so the service asks the hook, and an empty address has an error of its
    // own.
    EXPECT_EQ(test::await(EncryptedSubscriptionService::getSubscriptionSmart(std::nullopt, false, true)).error,
              en("esUrlEmpty"));
    // The last path segment, "short", isn't accepted as a token. The call below passes an empty
    // token, which is handled like a missing one and also leads to the account's address.
    address = QStringLiteral("https://panel.example/api/v1/client/subscribe/short");
    EXPECT_TRUE(test::await(EncryptedSubscriptionService::getSubscriptionSmart(QString(), false, true))
                    .error->startsWith(en("esTokenExtractFailed").section(QStringLiteral("{0}"), 0, 0)));

    StubReply sealed;
    sealed.body = encrypted(plainConfig());
    stub.set(QStringLiteral("/encrypt/ABCDEF0123456789ABCD"), sealed);
    // The 20-character last segment is accepted. Only the token is taken from this address: the
    // request goes to the configured stub, which is where the reply is scripted.
    address = QStringLiteral("https://panel.example/s/ABCDEF0123456789ABCD");
    const auto result = test::await(EncryptedSubscriptionService::getSubscriptionSmart(std::nullopt, false, true));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.data, QString::fromUtf8(plainConfig()));
}

TEST_F(EncryptedSubscriptionServiceTest, TheHostsRaceTakesTheFirstAnswerAndCancelsTheOthers)
{
    // Probes and downloads reach the same path: a slow host, a failing one,
    // a refused one and the one that answers, listed in that order.
    HttpStub slow, broken, good;
    StubReply late;
    // Far longer than the test should take. The body is also a different configuration, so a win
    // by this host would show up in the data compared below.
    late.headDelayMs = 20000;
    late.body = encrypted(QByteArrayLiteral("proxies: []\n"));
    slow.set(QStringLiteral("/encrypt/tok"), late);
    StubReply gateway;
    gateway.status = 502;
    broken.set(QStringLiteral("/encrypt/tok"), gateway);
    StubReply answer;
    answer.body = encrypted(plainConfig());
    good.set(QStringLiteral("/encrypt/tok"), answer);
    // Nothing listens on this port, so connecting to it fails without any server being involved.
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(test::unusedPort());
    // The good host comes last, so success can't be owed to the order of the list.
    useHosts({ slow.url(QString()), broken.url(QString()), refused, good.url(QString()) });

    const auto result
        = test::await(EncryptedSubscriptionService::getEncryptedSubscription(QStringLiteral("tok"), true, true));
    ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(result.data, QString::fromUtf8(plainConfig()));
    // The winner is probed, then downloaded from; the others only probed.
    ASSERT_EQ(good.targets().size(), 2);
    // The last request is the download, and its query starts with the flag parameter.
    EXPECT_TRUE(good.targets().last().startsWith(QStringLiteral("/encrypt/tok?flag=zuvi")));
    // A 502 during the race isn't retried, unlike one during a download.
    EXPECT_EQ(broken.targets().size(), 1);
    EXPECT_EQ(slow.targets().size(), 1);
    // The slow probe is hung up on rather than waited for.
    EXPECT_TRUE(test::waitUntil([&] { return slow.abandoned() == 1; }));
}

TEST_F(EncryptedSubscriptionServiceTest, WhenNoHostAnswersTheRaceGivesTheFailure)
{
    HttpStub first, second;
    StubReply gateway;
    gateway.status = 502;
    for (HttpStub* host : { &first, &second }) {
        host->set(QStringLiteral("/encrypt/tok"), gateway);
        // Both routes are scripted, so a request for either one gets the 502 and not the stub's
        // default 404.
        host->set(QStringLiteral("/sub/tok"), gateway);
    }
    useHosts(
        { first.url(QString()), QStringLiteral("http://127.0.0.1:%1").arg(test::unusedPort()), second.url(QString()) });

    // The plain endpoint has no address without a winner and fetches nothing.
    const auto plain
        = test::await(EncryptedSubscriptionService::getSubscriptionSmart(QStringLiteral("tok"), true, false));
    EXPECT_FALSE(plain.success);
    EXPECT_EQ(plain.error, QStringLiteral("无法构建普通订阅URL"));
    // One request for each reachable host is the probe alone. A download would have raised one of
    // these counts.
    EXPECT_EQ(first.targets().size(), 1);
    EXPECT_EQ(second.targets().size(), 1);

    // The encrypted one falls back to the section's own address (its first
    // encrypted host), whose failure is the result.
    const auto sealed
        = test::await(EncryptedSubscriptionService::getEncryptedSubscription(QStringLiteral("tok"), true, true));
    EXPECT_FALSE(sealed.success);
    EXPECT_EQ(sealed.error, QStringLiteral("HTTP请求失败: 502"));
    EXPECT_EQ(first.targets().size(), 2 + 3) << "a probe each time, then three downloads";
    // One probe from each of the two races. The three download attempts went to the first host,
    // because the fallback address is built from the first encrypted entry.
    EXPECT_EQ(second.targets().size(), 2);
}
