// The client's own way to a blocked panel through the stand-in core: a panel
// that lets in only the core's outgoing address is reached through the
// built-in proxy address, which names the injected loopback inbound.

#include "../config/oss_fixture.h"
#include "account/services/account_api_fallback.h"
#include "account/services/api_fallback_injector.h"
#include "account/services/builtin_proxy_url.h"
#include "account/services/domain_racing_service.h"
#include "account/services/simple_http_client.h"
#include "common/api_fallback.h"
#include "common/security/data_protection.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "support/secure_store_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

class StandInCore {
public:
    explicit StandInCore(const Json& document)
    {
        QFile config(m_dir.filePath("config.yaml"));
        config.open(QIODevice::WriteOnly);
        config.write(QByteArray::fromStdString(document.dump()));
        config.close();
        QFile behaviours(m_dir.filePath("zuvicore-behaviours.json"));
        behaviours.open(QIODevice::WriteOnly);
        behaviours.write(R"({"egressAddress": "127.0.0.2"})");
        behaviours.close();
        m_process.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), { "-d", m_dir.path(), "-f", config.fileName() });
        m_process.waitForStarted(5000);
    }
    ~StandInCore()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool listening(int port)
    {
        return test::waitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            return probe.waitForConnected(100);
        });
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

Json coreDocument(int mixedPort)
{
    return Json {
        { "mixed-port", mixedPort },
        { "mode", "rule" },
        { "proxy-groups", { { { "name", "Proxy" }, { "type", "select" }, { "proxies", { "DIRECT" } } } } },
        { "rules", { "MATCH,Proxy" } },
    };
}

class FallbackInboundCore : public test::AccountFixture {
protected:
    void SetUp() override
    {
        test::AccountFixture::SetUp();
        ApiFallback::resetForTests();
        await(DataProtection::instance().load());
    }
    void TearDown() override
    {
        SimpleHttpClient::proxyUrlResolver = [] { return builtinProxyUrl(); };
        ApiFallback::resetForTests();
        test::AccountFixture::TearDown();
    }
};

TEST_F(FallbackInboundCore, APanelOpenOnlyToTheCoreIsReachedThroughTheInjectedInbound)
{
    test::OssStandIn panel({ "--allow-from", "127.0.0.2" });
    const QString document = panel.document("full");
    Json config = coreDocument(test::closedPort());
    // Before any build nothing is offered.
    EXPECT_FALSE(await(builtinProxyUrl()));

    AccountApiFallback injection;
    EXPECT_EQ(injection.lastAppliedNodeYaml(), std::nullopt);
    ASSERT_TRUE(await(injection.inject(config, QString())));
    // A later node text differs from this one and asks for a new configuration.
    EXPECT_EQ(injection.lastAppliedNodeYaml(), QString());
    StandInCore core(config);
    ASSERT_TRUE(core.listening(ApiFallback::inboundPort()));

    const auto proxy = await(builtinProxyUrl());
    ASSERT_TRUE(proxy);
    const InboundCredentials credentials = await(ApiFallback::inboundCredentials());
    EXPECT_EQ(*proxy,
              QStringLiteral("socks5://%1:%2@127.0.0.1:%3")
                  .arg(credentials.user, credentials.pass)
                  .arg(ApiFallback::inboundPort()));

    // Directly the panel refuses this client; the hedged fetch gets through.
    EXPECT_FALSE(await(DirectConfigTextClient().getString(document, std::chrono::seconds(5))));
    SimpleHttpClient client;
    const auto text = await(client.getString(document, std::chrono::seconds(5)));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("panel")) << text->toStdString();

    const auto winner = await(DomainRacingService::selectFastest({ panel.url() }, true, { *proxy }));
    ASSERT_TRUE(winner);
    EXPECT_TRUE(winner->viaProxy);

    // The inbound refuses a wrong password.
    QString wrong = *proxy;
    wrong.replace(credentials.pass, QString(32, u'0'));
    EXPECT_FALSE(await(DomainRacingService::selectFastest({ panel.url() }, true, { wrong })));
}

TEST_F(FallbackInboundCore, APortCollisionOffersNoInbound)
{
    Json config = coreDocument(ApiFallback::kFirstPort);
    // Every port of the range is taken by the document or by someone else.
    QList<std::shared_ptr<QTcpServer>> holders;
    for (int port = ApiFallback::kFirstPort + 1; port <= ApiFallback::kLastPort; ++port) {
        auto holder = std::make_shared<QTcpServer>();
        holder->listen(QHostAddress::LocalHost, quint16(port));
        holders << holder;
    }
    AccountApiFallback injection;
    EXPECT_FALSE(await(injection.inject(config, QString())));
    EXPECT_FALSE(config.contains("listeners"));
    EXPECT_FALSE(ApiFallback::activePort().has_value());
    EXPECT_FALSE(await(builtinProxyUrl()));
}

} // namespace
