// The image client's fallback through the built-in proxy, its page check and
// reachability marks, and the image cache with its bound on downloads at
// once and its QML manager.

#include "../config/oss_fixture.h"
#include "account/services/fallback_http_client.h"
#include "account/services/zuvi_image_cache_manager.h"
#include "boardsdk/direct_reachability.h"
#include "common/http_client.h"
#include "support/async_test.h"
#include "test_certificates_fixture.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

/// Serves an image to peers from 127.0.0.2 (the proxy's egress) and, to
/// direct peers, either the image or a captive-portal page.
class ImageServer {
public:
    ImageServer()
    {
        server.route("/<arg>", [this](const QString&, const QHttpServerRequest& request) {
            const bool viaProxy = request.remoteAddress() == QHostAddress(QStringLiteral("127.0.0.2"));
            ++(viaProxy ? proxied : direct);
            if (!viaProxy && portal)
                return QHttpServerResponse("text/html; charset=utf-8", "<html>log in first</html>");
            return QHttpServerResponse("image/png", kPng);
        });
        port = server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString& name = QStringLiteral("a.png")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name));
    }
    QHttpServer server;
    int port = 0;
    bool portal = true;
    int direct = 0;
    int proxied = 0;
};

/// Holds every request until released, then answers each with the image.
class HeldImageServer : public QTcpServer {
public:
    explicit HeldImageServer(QByteArray image)
        : m_image(std::move(image))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = nextPendingConnection())
                take(peer);
        });
    }
    QUrl url(int i) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2.png").arg(serverPort()).arg(i)); }
    void release()
    {
        m_released = true;
        for (const QPointer<QTcpSocket>& peer : std::exchange(m_held, {}))
            if (peer)
                answer(peer);
    }
    int requests = 0;

private:
    void take(QTcpSocket* peer)
    {
        connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(peer, &QTcpSocket::readyRead, peer, [this, peer, head] {
            const bool complete = head->contains("\r\n\r\n");
            *head += peer->readAll();
            if (complete || !head->contains("\r\n\r\n"))
                return;
            ++requests;
            if (m_released)
                answer(peer);
            else
                m_held << peer;
        });
    }
    void answer(QTcpSocket* peer)
    {
        peer->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                    + QByteArray::number(m_image.size()) + "\r\nConnection: close\r\n\r\n" + m_image);
        peer->disconnectFromHost();
    }

    QByteArray m_image;
    bool m_released = false;
    QList<QPointer<QTcpSocket>> m_held;
};

class FallbackHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boardsdk::DirectReachability::reset();
        boardsdk::DirectReachability::onChanged = {};
        direct.refuseInvalidCertificates();
    }
    void TearDown() override { boardsdk::DirectReachability::reset(); }

    ProxyUrlResolver resolver()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return std::optional<QString>(proxy);
        };
    }
    QString markOf(const ImageServer& server) const { return QStringLiteral("img|127.0.0.1:%1").arg(server.port); }

    HttpClient direct;
    std::optional<QString> proxy;
    int asked = 0;
};

TEST_F(FallbackHttpClientTest, APageInsteadOfAnImageIsFetchedThroughTheProxyAndTheHostRemembered)
{
    ImageServer images;
    test::SocksRelay relay("img", "se:cr@t", "127.0.0.2");
    proxy = QStringLiteral("socks5://img:se%3Acr%40t@127.0.0.1:%1").arg(relay.port());
    FallbackHttpClient client(&direct, resolver());

    auto first = await(client.send(QNetworkRequest(images.url())));
    EXPECT_EQ(first.body, kPng);
    EXPECT_EQ(images.direct, 1);
    EXPECT_EQ(images.proxied, 1);
    EXPECT_TRUE(boardsdk::DirectReachability::isMarked(markOf(images)));

    // While marked, the proxy is asked first and the direct path is skipped.
    auto second = await(client.send(QNetworkRequest(images.url(QStringLiteral("b.png")))));
    EXPECT_EQ(second.body, kPng);
    EXPECT_EQ(images.direct, 1);
    EXPECT_EQ(images.proxied, 2);

    // Without a proxy, a marked host is tried directly; a clean answer there
    // clears the mark.
    proxy.reset();
    images.portal = false;
    auto third = await(client.send(QNetworkRequest(images.url())));
    EXPECT_EQ(third.body, kPng);
    EXPECT_EQ(images.direct, 2);
    EXPECT_FALSE(boardsdk::DirectReachability::isMarked(markOf(images)));
}

TEST_F(FallbackHttpClientTest, WithoutAProxyThePageIsAFailureAndOtherRequestsNeverUseTheProxy)
{
    ImageServer images;
    test::SocksRelay relay("img", "pw", "127.0.0.2");
    FallbackHttpClient client(&direct, resolver());
    try {
        await(client.send(QNetworkRequest(images.url())));
        FAIL() << "a page must not pass as an image";
    } catch (const FallbackRequestError& error) {
        EXPECT_TRUE(QString::fromStdString(error.what()).startsWith(QStringLiteral("要的是图片,回来的是网页")));
    }
    EXPECT_FALSE(boardsdk::DirectReachability::isMarked(markOf(images)));

    // A POST goes only the normal way, and its answer is handed back as it is.
    proxy = QStringLiteral("socks5://img:pw@127.0.0.1:%1").arg(relay.port());
    asked = 0;
    auto posted = await(client.send(QNetworkRequest(images.url()), "POST", "x"));
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(images.proxied, 0);
    EXPECT_EQ(asked, 0);
}

TEST_F(FallbackHttpClientTest, ARefusedDirectPathFallsBackAndAWrongProxyPasswordFails)
{
    ImageServer images;
    test::SocksRelay relay("img", "right", "127.0.0.2");
    QNetworkRequest refused(QUrl(QStringLiteral("http://127.0.0.1:%1/a.png").arg(test::closedPort())));
    FallbackHttpClient client(&direct, resolver());

    proxy = QStringLiteral("socks5://img:wrong@127.0.0.1:%1").arg(relay.port());
    EXPECT_THROW(await(client.send(QNetworkRequest(images.url()))), FallbackRequestError);
    EXPECT_EQ(images.proxied, 0);

    // A new proxy address builds a new proxy client.
    proxy = QStringLiteral("socks5://img:right@127.0.0.1:%1").arg(relay.port());
    EXPECT_EQ(await(client.send(QNetworkRequest(images.url()))).body, kPng);
    try {
        await(client.send(refused));
        FAIL() << "nothing listens there";
    } catch (const FallbackRequestError& error) {
        EXPECT_TRUE(error.retryable());
    }
}

TEST_F(FallbackHttpClientTest, ASilentServerTimesOutAndBadCertificatesFailOnBothPaths)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    FallbackHttpClient quick(&direct, resolver(), 400ms);
    try {
        await(quick.send(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/a.png").arg(silent.serverPort())))));
        FAIL() << "the server never answers";
    } catch (const FallbackRequestError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::TimeoutError);
        EXPECT_TRUE(QString::fromStdString(error.what()).startsWith(QStringLiteral("image request timed out")));
    }

    test::TestCertificates certificates;
    test::OssStandIn selfSigned(certificates.serving("self"));
    FallbackHttpClient client(&direct, resolver());
    QUrl url(selfSigned.document("full"));
    url.setScheme(QStringLiteral("https"));
    try {
        await(client.send(QNetworkRequest(url)));
        FAIL() << "a self-signed certificate is refused";
    } catch (const FallbackRequestError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::SslHandshakeFailedError);
    }
    // Through the proxy the certificate is refused just the same.
    test::SocksRelay relay("img", "pw");
    proxy = QStringLiteral("socks5://img:pw@127.0.0.1:%1").arg(relay.port());
    asked = 0;
    EXPECT_THROW(await(client.send(QNetworkRequest(url))), FallbackRequestError);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(
        boardsdk::DirectReachability::isMarked(QStringLiteral("img|") + boardsdk::DirectReachability::keyOf(url)));
}

TEST_F(FallbackHttpClientTest, AnImageCutOffAfterItsHeadIsAFailureNotAShortImage)
{
    // Promises 1000 bytes, sends a few and hangs up.
    QTcpServer cutting;
    ASSERT_TRUE(cutting.listen(QHostAddress::LocalHost));
    QObject::connect(&cutting, &QTcpServer::newConnection, &cutting, [&cutting] {
        QTcpSocket* peer = cutting.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            peer->readAll();
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\n" + kPng);
            peer->flush();
            peer->disconnectFromHost();
        });
    });
    FallbackHttpClient client(&direct, resolver());
    try {
        const auto response = await(
            client.send(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/a.png").arg(cutting.serverPort())))));
        FAIL() << "a cut-off image came back with " << response.body.size() << " bytes";
    } catch (const FallbackRequestError& error) {
        EXPECT_TRUE(error.retryable());
    }
}

class ZuviImageCacheTest : public FallbackHttpClientTest {
protected:
    QTemporaryDir dir;
};

TEST_F(ZuviImageCacheTest, AnImageIsDownloadedOnceAndAPageIsNeverKept)
{
    ImageServer images;
    images.portal = false;
    ZuviImageCacheManager manager(dir.path(), &direct, resolver());
    EXPECT_EQ(await(manager.fetch(QNetworkRequest(images.url()))).body, kPng);
    EXPECT_EQ(await(manager.fetch(QNetworkRequest(images.url()))).body, kPng);
    EXPECT_EQ(images.direct, 1);
    EXPECT_EQ(manager.cache()->entryCount(), 1);

    images.portal = true;
    EXPECT_THROW(await(manager.fetch(QNetworkRequest(images.url(QStringLiteral("p.png"))))), FallbackRequestError);
    EXPECT_EQ(manager.cache()->entryCount(), 1);
}

TEST_F(ZuviImageCacheTest, TheCacheKeepsOnlyTheNewestEntries)
{
    ImageServer images;
    images.portal = false;
    ZuviImageCacheManager manager(dir.path(), &direct, resolver());
    for (int i = 0; i < ZuviImageCacheManager::kMaxObjects + 5; ++i)
        await(manager.fetch(QNetworkRequest(images.url(QStringLiteral("%1.png").arg(i)))));
    EXPECT_EQ(manager.cache()->entryCount(), ZuviImageCacheManager::kMaxObjects);
    const int before = images.direct;
    await(manager.fetch(
        QNetworkRequest(images.url(QStringLiteral("%1.png").arg(ZuviImageCacheManager::kMaxObjects + 4)))));
    EXPECT_EQ(images.direct, before);
}

TEST_F(ZuviImageCacheTest, LargeImagesDownloadOnlyAFewAtATime)
{
    // Two servers, so that the client's own limit of connections per host
    // does not stand in for the cache's.
    const QByteArray large = kPng + QByteArray(4 * 1024 * 1024, 'i');
    HeldImageServer first(large);
    HeldImageServer second(large);
    ZuviImageCacheManager manager(dir.path(), &direct, resolver());
    constexpr int kImages = 16;
    int whole = 0;
    int ended = 0;
    auto fetch = [&](QUrl url) -> QCoro::Task<> {
        try {
            const QNetworkRequest request(url);
            auto pending = manager.fetch(request);
            const FallbackResponse response = co_await std::move(pending);
            whole += response.body == large ? 1 : 0;
        } catch (const std::exception&) { }
        ++ended;
    };
    std::vector<QCoro::Task<>> fetches;
    for (int i = 0; i < kImages; ++i)
        fetches.push_back(fetch((i % 2 == 0 ? first : second).url(i)));

    const int places = ZuviImageCacheManager::kMaxDownloadsAtOnce;
    ASSERT_TRUE(test::waitUntil([&] { return first.requests + second.requests >= places; }));
    test::spin(300ms);
    EXPECT_EQ(first.requests + second.requests, places) << "the others wait for a place";

    first.release();
    second.release();
    ASSERT_TRUE(test::waitUntil([&] { return ended == kImages; }, 60s));
    EXPECT_EQ(whole, kImages);
    EXPECT_EQ(first.requests + second.requests, kImages);
}

TEST_F(ZuviImageCacheTest, TheQmlManagerAnswersFromAnotherThread)
{
    ImageServer images;
    test::SocksRelay relay("img", "pw", "127.0.0.2");
    proxy = QStringLiteral("socks5://img:pw@127.0.0.1:%1").arg(relay.port());
    ZuviImageCacheManager manager(dir.path(), &direct, resolver());
    ZuviImageNetworkFactory factory(&manager);

    QByteArray body;
    int status = 0;
    std::atomic<bool> done = false;
    QThread loader;
    QObject onLoader;
    onLoader.moveToThread(&loader);
    loader.start();
    QMetaObject::invokeMethod(
        &onLoader,
        [&] {
            QNetworkAccessManager* network = factory.create(nullptr);
            QNetworkReply* reply = network->get(QNetworkRequest(images.url()));
            QObject::connect(reply, &QNetworkReply::finished, [&, reply, network] {
                body = reply->readAll();
                status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                delete network;
                done = true;
            });
        },
        Qt::QueuedConnection);
    // The loader's event loop runs in its own thread; the download runs here.
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 20s));
    loader.quit();
    loader.wait();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, kPng);
    EXPECT_EQ(images.proxied, 1);
}

} // namespace
