#include "sdk_fixture.h"

#include "boardsdk/sdk_logger.h"
#include "support/async_test.h"
#include "support/stand_in_panel.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kestivo::test {

SimPanel::SimPanel(QStringList args)
{
    // A panel started with a certificate is addressed over https, so url() must carry that scheme.
    if (args.contains(QStringLiteral("--tls-cert")))
        m_scheme = QStringLiteral("https");
    m_port = startStandInPanel(m_process, args);
    // ASSERT_* cannot be used in a constructor. The failure is recorded and the object lives on
    // with port 0.
    if (m_port == 0)
        ADD_FAILURE() << "stand-in panel did not start: " << m_process.readAllStandardError().toStdString();
}

SimPanel::~SimPanel()
{
    // kill() returns before the process has ended; the wait, two seconds at most, lets it end
    // before m_process is destroyed.
    m_process.kill();
    m_process.waitForFinished(2000);
}

QString SimPanel::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_port);
}

Json SimPanel::control(const QString& pathAndQuery) const
{
    QNetworkAccessManager nam;
    // A proxy set for the application or the system must not get in the way of loopback requests.
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery)));
    QNetworkReply* reply = nam.get(request);
    QEventLoop loop;
    // The reply finishes only through the event loop, so connecting after get() misses nothing.
    // While the nested loop runs, other sockets and timers of the test are served too.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto body = reply->readAll();
    reply->deleteLater();
    // With exceptions switched off, a body that is not JSON gives a discarded value instead of
    // throwing.
    return Json::parse(body.toStdString(), nullptr, false);
}

void SimPanel::stub(const QString& route, const Json& body, int status, const Json& headers) const
{
    post(QStringLiteral("/_sim/stub"),
         Json { { "path", route }, { "status", status }, { "body", body }, { "headers", headers } });
}

void SimPanel::unstub(const QString& route) const
{
    // Only the path is sent, without the status, body and headers that stub() adds.
    post(QStringLiteral("/_sim/stub"), Json { { "path", route } });
}

Json SimPanel::lastRequest(const QString& route) const
{
    // A route may hold its own query, so it is encoded whole: "/user/ticket/fetch?id=1" travels as
    // "%2Fuser%2Fticket%2Ffetch%3Fid%3D1" and stays one value.
    return control(QStringLiteral("/_sim/last?path=") + QString::fromLatin1(QUrl::toPercentEncoding(route)));
}

Json SimPanel::post(const QString& path, const Json& body) const
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = nam.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto answer = reply->readAll();
    reply->deleteLater();
    return Json::parse(answer.toStdString(), nullptr, false);
}

int SimPanel::panelRequests() const
{
    // An answer without the counter gives -1, which no test can mistake for "no requests".
    return control(QStringLiteral("/_sim/stats")).value("panel_requests", -1);
}

QCoro::Task<SecureStoreRead> MemoryTokenStorage::readSecure(const QString& key)
{
    // A failed read and a missing key are different answers: the first carries a reason, the
    // second is an empty optional.
    if (failReads)
        co_return SecureStoreAnswer::failedBecause(QStringLiteral("keyring locked"));
    co_return secure.contains(key) ? std::optional<QString>(secure.value(key)) : std::nullopt;
}

QCoro::Task<SecureStoreAnswer> MemoryTokenStorage::writeSecure(const QString& key, const QString& value)
{
    // A refused write leaves the value stored before it untouched.
    if (failWrites)
        co_return SecureStoreAnswer::failedBecause(QStringLiteral("keyring unavailable"));
    secure.insert(key, value);
    co_return SecureStoreAnswer {};
}

QCoro::Task<SecureStoreAnswer> MemoryTokenStorage::removeSecure(const QString& key)
{
    // Removal ignores both failure flags and succeeds for an unknown key as well.
    secure.remove(key);
    co_return SecureStoreAnswer {};
}

std::optional<QString> MemoryTokenStorage::readPreference(const QString& key)
{
    return preferences.contains(key) ? std::optional<QString>(preferences.value(key)) : std::nullopt;
}

void MemoryTokenStorage::removePreference(const QString& key)
{
    preferences.remove(key);
}

LogCapture::LogCapture()
{
    // The lambda holds this object's address, so the sink must not outlive it. A line is the
    // message, then a space and the error text if there is one.
    boardsdk::SdkLogger::sink
        = [this](int, const QString& message, const std::optional<QString>& error, const std::optional<QString>&) {
              lines << message + (error ? u' ' + *error : QString());
          };
}

LogCapture::~LogCapture()
{
    boardsdk::SdkLogger::sink = nullptr;
}

bool LogCapture::contains(const QString& text) const
{
    for (const auto& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

std::shared_ptr<boardsdk::HttpService> makeService(const QString& baseUrl, bool xboard,
                                                   boardsdk::HttpService::NextUrlProvider next,
                                                   boardsdk::HttpConfig config,
                                                   std::shared_ptr<boardsdk::TokenManager> tokens)
{
    boardsdk::HttpService::Options options;
    options.baseUrl = baseUrl;
    options.apiPrefix = QStringLiteral("/api/v1");
    // These two limits replace the caller's values; the rest of the given config is kept.
    config.connectTimeoutSeconds = 2;
    config.receiveTimeoutSeconds = 1;
    options.config = config;
    options.nextUrlProvider = std::move(next);
    // Without a given manager each service gets its own, so no sign-in state is shared between
    // services.
    options.tokenManager = tokens ? tokens : std::make_shared<boardsdk::TokenManager>();
    options.xboard = xboard;
    return await(boardsdk::HttpService::create(std::move(options)));
}

void initSdk(const QString& baseUrl, const QString& kind, boardsdk::HttpConfig config)
{
    auto& sdk = boardsdk::BoardSDK::instance();
    // An earlier test may have left the singleton initialised.
    sdk.dispose();
    config.receiveTimeoutSeconds = 2;
    boardsdk::BoardSDK::InitOptions options;
    options.baseUrl = baseUrl;
    options.apiPrefix = QStringLiteral("/api/v1");
    options.config = config;
    options.panelType = kind;
    await(sdk.initialize(std::move(options)));
}

void SignedInPanelTest::SetUp()
{
    // The storage must be in place before the sign-in below, or the token would not land where the
    // tests look for it.
    storage = std::make_shared<MemoryTokenStorage>();
    boardsdk::TokenManager::setStorage(storage);
    panel = std::make_unique<SimPanel>(QStringList { "--kind", GetParam() });
    initSdk(panel->url(), GetParam());
    ASSERT_TRUE(await(sdk.loginWithCredentials(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"))));
}

void SignedInPanelTest::TearDown()
{
    // The SDK is shut down while its storage and the panel still exist; the members go only after
    // TearDown.
    sdk.dispose();
    boardsdk::TokenManager::setStorage(nullptr);
}

} // namespace kestivo::test
