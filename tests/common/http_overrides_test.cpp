/*
 * Checks the application's HTTP hooks: which proxy a request takes, that certificates are
 * verified, and which User-Agent is sent. The fixture installs an HttpEnvironment whose callbacks
 * read a FakeApp, so a test changes the app's state by writing to m_app and the next request sees
 * it. Requests go over real sockets to a loopback server that records what arrives, and one test
 * puts a real proxy in between. The environment and the proxy factory belong to the whole process,
 * so TearDown clears both.
 */
#include "common/http_environment.h"
#include "common/zuvi_http_overrides.h"
#include "state/managers/request.h"
#include "support/async_test.h"
#include "support/loopback_http_fixture.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <memory>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// An unset userAgent is reported as an empty string by the callback in SetUp, so tests that do not
// care can leave it alone.
struct FakeApp {
    bool connected = false;
    int mixedPort = 7890;
    std::function<QString()> userAgent;
};

class HttpOverridesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callbacks hold their own copy of the shared pointer and not the fixture's this, so
        // the state lives as long as any of them does.
        auto app = m_app;
        HttpEnvironment::install({ [app] { return app->connected; }, [app] { return app->mixedPort; },
                                   [app] { return app->userAgent ? app->userAgent() : QString(); } });
    }
    void TearDown() override
    {
        HttpEnvironment::install({});
        // A test may have installed the application-wide rule; without this, later tests in the
        // same process would still be routed by it.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }

    // Runs one GET to the end and returns the finished reply.
    static std::unique_ptr<QNetworkReply> get(QNetworkAccessManager& client, QNetworkRequest request)
    {
        // The transfer limit is shorter than the 15 seconds waited below, so a stalled request
        // ends as an error on the reply rather than as a timeout of the wait.
        request.setTransferTimeout(10000);
        // Qt makes a reply the child of its manager, so the returned pointer must be released
        // before the client goes. The tests therefore declare the client first.
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(15)));
        return reply;
    }

    std::shared_ptr<FakeApp> m_app = std::make_shared<FakeApp>();
};

CannedReply hello(const SeenRequest&)
{
    return { 200, "hello" };
}

} // namespace

TEST_F(HttpOverridesTest, FindProxyFollowsConnectionAndSparesLoopbackAddress)
{
    const QUrl loopback(QStringLiteral("http://127.0.0.1:9090/version"));
    const QUrl named(QStringLiteral("http://localhost:9090/version"));
    const QUrl remote(QStringLiteral("https://panel.example/api"));

    EXPECT_EQ(ZuviHttpOverrides::handleFindProxy(remote), "DIRECT");
    m_app->connected = true;
    EXPECT_EQ(ZuviHttpOverrides::handleFindProxy(loopback), "DIRECT");
    EXPECT_EQ(ZuviHttpOverrides::handleFindProxy(named), "PROXY localhost:7890");
    m_app->mixedPort = 17890;
    EXPECT_EQ(ZuviHttpOverrides::handleFindProxy(remote), "PROXY localhost:17890");

    // The app still says it is connected, but with no callbacks installed the answer falls back to
    // direct.
    HttpEnvironment::install({});
    EXPECT_EQ(ZuviHttpOverrides::handleFindProxy(remote), "DIRECT") << "before the shell installs its state";

    // The second half of the path: the textual answer is turned into the proxy list Qt works with.
    const auto proxy = ZuviHttpOverrides::proxiesForAnswer(QStringLiteral("PROXY localhost:17890"));
    ASSERT_EQ(proxy.size(), 1);
    EXPECT_EQ(proxy[0].type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy[0].hostName(), "localhost");
    EXPECT_EQ(proxy[0].port(), 17890);
    EXPECT_EQ(ZuviHttpOverrides::proxiesForAnswer(QStringLiteral("DIRECT"))[0].type(), QNetworkProxy::NoProxy);
}

TEST_F(HttpOverridesTest, RequestsLeaveThroughTheMixedPortOnlyWhileConnected)
{
    TinyProxy proxy;
    ASSERT_TRUE(proxy.start()) << proxy.log().toStdString();
    LoopbackHttpServer server(hello);
    ASSERT_TRUE(server.start());
    ZuviHttpOverrides::install();
    std::unique_ptr<HttpClient> client(ZuviHttpOverrides::createHttpClient());
    // Looks at the last request the server has seen, so it must be read right after the request it
    // is meant for.
    const auto viaProxy = [&] { return server.requests().last().header("Via").has_value(); };

    m_app->mixedPort = proxy.port();
    m_app->connected = true;
    auto reply = get(*client, QNetworkRequest(server.url(QStringLiteral("localhost"))));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "hello");
    EXPECT_TRUE(viaProxy()) << "tinyproxy stamps Via on what it forwards" << proxy.log().toStdString();

    get(*client, QNetworkRequest(server.url()));
    EXPECT_FALSE(viaProxy()) << "127.0.0.1 always goes direct";

    // Installed application-wide, the rule answers for HTTP requests only;
    // plain sockets (the core's controller, local services) connect directly.
    const auto applicationProxy
        = [](const QNetworkProxyQuery& query) { return QNetworkProxyFactory::proxyForQuery(query).value(0).type(); };
    const QNetworkProxyQuery urlQuery(QUrl(QStringLiteral("https://panel.example/api")));
    const QNetworkProxyQuery socketQuery(QStringLiteral("panel.example"), 443);
    EXPECT_EQ(applicationProxy(urlQuery), QNetworkProxy::HttpProxy);
    EXPECT_EQ(applicationProxy(socketQuery), QNetworkProxy::NoProxy);

    m_app->connected = false;
    EXPECT_EQ(applicationProxy(urlQuery), QNetworkProxy::NoProxy);
    reply = get(*client, QNetworkRequest(server.url(QStringLiteral("localhost"))));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_FALSE(viaProxy()) << "a disconnect applies from the next request on";
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(HttpOverridesTest, SelfSignedCertificateIsRefused)
{
    LoopbackHttpServer server(hello);
    ASSERT_TRUE(server.start(/*tls=*/true));

    // A request that asks for no verification is still verified.
    QNetworkRequest lax(server.url(QStringLiteral("localhost")));
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    lax.setSslConfiguration(tls);

    Request helper;
    std::unique_ptr<HttpClient> overridden(ZuviHttpOverrides::createHttpClient());
    // Both ways of getting a client are tried, the one inside Request and the one from the factory
    // function, since each has to refuse by itself.
    for (auto* client : { &helper.client(), overridden.get() }) {
        auto reply = get(*client, lax);
        EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError) << reply->errorString().toStdString();
        EXPECT_TRUE(reply->readAll().isEmpty());
    }
    EXPECT_TRUE(server.requests().isEmpty()) << "no request may cross a refused handshake";

    // The same request on a bare manager goes through: the refusal is the hook's doing.
    QNetworkAccessManager bare;
    EXPECT_EQ(get(bare, lax)->readAll(), "hello");
}

TEST_F(HttpOverridesTest, PlainClientStampsTheUserAgent)
{
    LoopbackHttpServer server(hello);
    ASSERT_TRUE(server.start());
    Request helper;
    // Returns the header as the server received it, not as the client set it.
    const auto sentAgent = [&] {
        get(helper.client(), QNetworkRequest(server.url()));
        return server.requests().last().header("User-Agent").value_or("<none>");
    };

    m_app->userAgent = [] { return QStringLiteral("Zuvi/v1.2.3 custom"); };
    EXPECT_EQ(sentAgent(), "Zuvi/v1.2.3 custom");
    // An exception from the provider must not reach the caller: the request still goes out, under
    // the bare name. The same fallback serves when no environment is installed.
    m_app->userAgent = []() -> QString { throw std::runtime_error("config not loaded"); };
    EXPECT_EQ(sentAgent(), "Zuvi");
    HttpEnvironment::install({});
    EXPECT_EQ(sentAgent(), "Zuvi");
}
