#include "account/config/remote_config_manager.h"
#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "oss_fixture.h"
#include "support/async_test.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

const QString kKey = QStringLiteral("Fetch-Key_0123456789abcdefghijkl");
const QString kModeOneKey = QStringLiteral("MODEONEKEY0123456789ABCDEFGHI");

RemoteSourceConfig source(const QString& name, const QString& url, std::optional<QString> key = std::nullopt)
{
    return RemoteSourceConfig { name, url, {}, std::chrono::seconds(5), key };
}

std::shared_ptr<RemoteConfigManager> manager(QList<RemoteSourceConfig> sources, int maxRetries = 0,
                                             std::chrono::seconds delay = std::chrono::seconds(0))
{
    RemoteConfigSettings settings;
    settings.sources = sources;
    settings.maxRetries = maxRetries;
    settings.retryDelay = delay;
    return RemoteConfigManager::fromSettings(settings);
}

class RemoteConfigFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), kKey);
        RemoteConfigManager::configUnreadable().setState(false);
    }
    test::OssStandIn first;
    test::OssStandIn second;
    test::OssStandIn third;
};

} // namespace

TEST_F(RemoteConfigFetch, PrimaryAndBackupFollowSourceOrderNotArrival)
{
    // The second source answers last but is still the primary.
    const auto result = await(manager({ source(QStringLiteral("a"), first.document(QStringLiteral("missing"))),
                                        source(QStringLiteral("b"), second.document(QStringLiteral("full"), kKey, 600)),
                                        source(QStringLiteral("c"), third.document(QStringLiteral("host-list"))) })
                                  ->fetchAllConfigs());
    EXPECT_TRUE(result.primary.success);
    EXPECT_EQ(result.primary.source, QStringLiteral("b"));
    EXPECT_TRUE(result.primary.data->contains("panels"));
    EXPECT_TRUE(result.backup.success);
    EXPECT_EQ(result.backup.source, QStringLiteral("c"));
    EXPECT_TRUE(result.backup.data->contains("domains"));
    EXPECT_EQ(
        result.toString(),
        QStringLiteral("MultiConfigResult{primary: RemoteConfigStatus.success, backup: RemoteConfigStatus.success}"));
}

TEST_F(RemoteConfigFetch, OneRetryRoundThatCanSucceedAndLowersTheFlag)
{
    RemoteConfigManager::configUnreadable().setState(true);
    auto fetch = manager({ source(QStringLiteral("a"), first.document(QStringLiteral("custom"))),
                           source(QStringLiteral("b"), second.document(QStringLiteral("custom"))) },
                         5, std::chrono::seconds(2));
    // Both fail the first round (nothing to serve yet), then get a document.
    QTimer::singleShot(500, [&] {
        first.setCustom(Json { { "panel_urls", Json::array({ "https://p1.example" }) } });
        second.setCustom(Json { { "panel_urls", Json::array({ "https://p2.example" }) } });
    });
    const auto result = await(fetch->fetchAllConfigs());
    EXPECT_EQ(result.primary.source, QStringLiteral("a"));
    EXPECT_EQ(result.backup.source, QStringLiteral("b"));
    EXPECT_FALSE(RemoteConfigManager::configUnreadable().state());
    EXPECT_EQ(first.requests(), 2);
}

TEST_F(RemoteConfigFetch, NeverMoreThanTwoRoundsAndNoRetryWhenOff)
{
    const int before = first.requests();
    auto twice = manager({ source(QStringLiteral("a"), first.document(QStringLiteral("missing"))) }, 5);
    const auto failed = await(twice->fetchAllConfigs());
    EXPECT_EQ(first.requests() - before, 2);
    EXPECT_FALSE(failed.primary.success);
    EXPECT_EQ(failed.primary.error, QStringLiteral("未配置"));
    EXPECT_EQ(failed.primary.source, QStringLiteral("none"));
    EXPECT_EQ(failed.backup.source, QStringLiteral("none"));

    auto once = manager({ source(QStringLiteral("a"), first.document(QStringLiteral("missing"))) }, 0);
    await(once->fetchAllConfigs());
    EXPECT_EQ(first.requests() - before, 3);

    EXPECT_THROW(await(manager({})->fetchAllConfigs()), std::runtime_error);
}

TEST_F(RemoteConfigFetch, EachAnswerIsClassified)
{
    struct Case {
        const char* name;
        QString url;
        std::optional<QString> key;
        bool success;
        bool unreadable;
        QString error;
    };
    const QString unreadable = QStringLiteral("OSS 配置解密/解析失败（XOR密钥不匹配或文件内容异常）");
    const QString empty = QStringLiteral("OSS 配置数据为空");
    const Case cases[] = {
        { "plain", first.document(QStringLiteral("full")), {}, true, false, {} },
        { "enciphered with the build key", first.document(QStringLiteral("panel-urls"), kKey), {}, true, false, {} },
        { "enciphered with the source's key",
          first.document(QStringLiteral("full"), kModeOneKey),
          kModeOneKey,
          true,
          false,
          {} },
        { "other key's document", first.document(QStringLiteral("full"), kModeOneKey), {}, false, true, unreadable },
        { "JSON array", first.document(QStringLiteral("array")), {}, false, true, unreadable },
        { "garbage", first.document(QStringLiteral("garbage")), {}, false, true, unreadable },
        { "empty", first.document(QStringLiteral("empty")), {}, false, false, empty },
        { "blank", first.document(QStringLiteral("blank")), {}, false, false, empty },
        { "404", first.document(QStringLiteral("missing")), {}, false, false, empty },
        { "nobody listening",
          QStringLiteral("http://127.0.0.1:%1/host.json").arg(test::closedPort()),
          {},
          false,
          false,
          empty },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OssConfigSource oss(std::make_shared<DirectConfigTextClient>(), c.url, QStringLiteral("s"),
                            std::chrono::seconds(5), c.key);
        const ConfigResult result = await(oss.fetchConfig());
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.unreadable, c.unreadable);
        if (!c.success) {
            EXPECT_EQ(result.error, c.error);
        }
    }
}

TEST_F(RemoteConfigFetch, TheFlagRisesOnlyForAnUnreadableRoundAndFallsOnSuccess)
{
    const QString down = QStringLiteral("http://127.0.0.1:%1/host.json").arg(test::closedPort());
    await(manager({ source(QStringLiteral("a"), down) })->fetchAllConfigs());
    EXPECT_FALSE(RemoteConfigManager::configUnreadable().state()); // network only

    int changes = 0;
    const int id = RemoteConfigManager::configUnreadable().listen([&](const bool&) { ++changes; });
    await(manager({ source(QStringLiteral("a"), down),
                    source(QStringLiteral("b"), second.document(QStringLiteral("array"))) })
              ->fetchAllConfigs());
    EXPECT_TRUE(RemoteConfigManager::configUnreadable().state());
    await(manager({ source(QStringLiteral("a"), down) })->fetchAllConfigs());
    EXPECT_TRUE(RemoteConfigManager::configUnreadable().state()); // stays until a success
    await(manager({ source(QStringLiteral("a"), third.document(QStringLiteral("full"))) })->fetchAllConfigs());
    EXPECT_FALSE(RemoteConfigManager::configUnreadable().state());
    EXPECT_EQ(changes, 2);
    RemoteConfigManager::configUnreadable().unlisten(id);
}

TEST_F(RemoteConfigFetch, SlowAndOversizedAnswersAreCutOff)
{
    DirectConfigTextClient client;
    EXPECT_EQ(await(client.getString(first.document(QStringLiteral("full"), {}, 4000), std::chrono::seconds(1))),
              std::nullopt);

    // A body that does not end: the client stops reading past its bound.
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost, 0));
    qint64 written = 0;
    QObject::connect(&endless, &QTcpServer::newConnection, &endless, [&] {
        QTcpSocket* socket = endless.nextPendingConnection();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
        const QByteArray chunk(64 * 1024, 'a');
        auto pump = [socket, chunk, &written] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
                socket->write(chunk);
                written += chunk.size();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    });
    const auto body = await(client.getString(QStringLiteral("http://127.0.0.1:%1/host.json").arg(endless.serverPort()),
                                             std::chrono::seconds(30)));
    EXPECT_EQ(body, std::nullopt);
    EXPECT_LT(written, 32 * 1024 * 1024);
}

namespace {

/// Answers every request with one fixed body.
class FixedBodyClient : public ConfigTextClient {
public:
    explicit FixedBodyClient(QString body)
        : m_body(std::move(body))
    { }
    QCoro::Task<std::optional<QString>> getString(QString, std::chrono::milliseconds) override { co_return m_body; }

private:
    QString m_body;
};

} // namespace

TEST_F(RemoteConfigFetch, ADeeplyNestedDocumentIsUnreadableNotACrash)
{
    // Well-formed JSON far inside the size bound, nested beyond any real
    // document: copying or comparing it would run the stack out.
    const int depth = 400000;
    const QString body = QStringLiteral(R"({"domains":["https://p.example"],"x":)") + QString(depth, u'[')
        + QString(depth, u']') + u'}';
    for (const auto& text : { body, QString::fromLatin1(xorWithKey(body.toUtf8(), kKey.toUtf8()).toBase64()) }) {
        OssConfigSource oss(std::make_shared<FixedBodyClient>(text), QStringLiteral("mem"), QStringLiteral("s"),
                            std::chrono::seconds(5), std::nullopt);
        const ConfigResult result = await(oss.fetchConfig());
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.unreadable);
    }
}

TEST_F(RemoteConfigFetch, ARedirectingSourceEndsAtItsTimeOut)
{
    // Every answer is a slow redirect to a new address: the redirects share
    // the time-out of the head instead of each starting a new one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int served = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                socket->readAll();
                QTimer::singleShot(700, socket, [&, socket] {
                    ++served;
                    socket->write(QStringLiteral("HTTP/1.1 302 Found\r\nLocation: /r%1\r\nContent-Length: 0\r\n\r\n")
                                      .arg(served)
                                      .toUtf8());
                });
            });
        }
    });
    DirectConfigTextClient client;
    const auto body = await(client.getString(QStringLiteral("http://127.0.0.1:%1/host.json").arg(server.serverPort()),
                                             std::chrono::seconds(1)));
    EXPECT_EQ(body, std::nullopt);
    EXPECT_LT(served, 10); // Qt follows up to 50
}

TEST_F(RemoteConfigFetch, ATricklingBodyEndsAtItsTimeOut)
{
    // The head comes at once, then one byte of the body now and then, for
    // ever: the body has one time-out in all, not one per byte.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{");
                auto* drip = new QTimer(socket);
                QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
                drip->start(200);
            });
        }
    });
    DirectConfigTextClient client;
    EXPECT_EQ(await(client.getString(QStringLiteral("http://127.0.0.1:%1/host.json").arg(server.serverPort()),
                                     std::chrono::seconds(1))),
              std::nullopt);
}
