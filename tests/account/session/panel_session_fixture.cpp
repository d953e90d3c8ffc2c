#include "panel_session_fixture.h"

#include "account/config/board_config.h"
#include "account/services/api_fallback_injector.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/oss_mode_manager.h"
#include "boardsdk/app_token_storage.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/token_manager.h"
#include "common/api_fallback.h"
#include "common/build_values.h"
#include "support/async_test.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrlQuery>

namespace kestivo::test {

using namespace account;

void PanelSessionFixture::SetUp()
{
    AccountFixture::SetUp();
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("Session-Key_0123456789abcdefghij"));
    OssModeManager::currentMode = 0;
    BoardConfig::reset();
    ApiFallback::resetForTests();
    await(DataProtection::instance().load());
    boardsdk::TokenManager::setStorage(std::make_shared<boardsdk::AppTokenStorage>());
    // Drops any client left from before, so that the next read builds one on this test's
    // configuration.
    BoardSdkProvider::instance().invalidate();
    BoardSdkProvider::instance().setDomainState(std::make_shared<MemoryPanelDomainState>());
}

// The client and the SDK go first, while the token storage and the configuration are still in
// place; the base fixture, set up first, is torn down last.
void PanelSessionFixture::TearDown()
{
    BoardSdkProvider::instance().invalidate();
    boardsdk::BoardSDK::instance().dispose();
    BoardSdkProvider::instance().setDomainState(nullptr);
    // The timeouts are static and a test may shorten them, as the slow token check does with 1
    // second each. Without this reset the short values would reach the tests after it.
    BoardSdkProvider::receiveTimeoutSeconds = 30;
    BoardSdkProvider::connectTimeoutSeconds = 10;
    boardsdk::TokenManager::setStorage(nullptr);
    BoardConfig::reset();
    ApiFallback::resetForTests();
    AccountFixture::TearDown();
}

void PanelSessionFixture::configurePanel(const QString& kind)
{
    panel = std::make_unique<OssStandIn>(QStringList { QStringLiteral("--kind"), kind });
    const std::string type = kind.toStdString();
    Json entry = Json::object();
    entry["url"] = panel->url().toStdString();
    entry["description"] = "p";
    Json panels = Json::object();
    // The list is filed under the same string as panelType, for example { "panelType": "v2board",
    // "panels": { "v2board": [ { "url": ..., "description": "p" } ] } }.
    panels[type] = Json::array({ entry });
    Json document = Json::object();
    document["panelType"] = type;
    document["panels"] = panels;
    // The document has to be in place before initialize and refresh below read it.
    panel->setCustom(document);
    ConfigSettings settings = ConfigSettings::fallback();
    settings.provider = kind;
    settings.remoteConfig.sources << RemoteSourceConfig { "s", panel->document("custom"), {}, {}, {} };
    await(BoardConfig::initialize(settings));
    await(BoardConfig::refresh());
}

// Blocks the test until the reply has finished, but in a local event loop, so timers and pending
// coroutines of the test go on running meanwhile. A null body, the default, means GET; an empty
// JSON object would already be a POST.
Json PanelSessionFixture::control(const QString& pathAndQuery, const Json& body) const
{
    QNetworkAccessManager nam;
    // Keeps the loopback request away from any proxy set for the application or the system.
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request { QUrl(panel->url() + pathAndQuery) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply
        = body.is_null() ? nam.get(request) : nam.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    // With exceptions off, an answer that is not JSON comes back as a discarded value instead of
    // throwing.
    return Json::parse(answer.toStdString(), nullptr, false);
}

namespace {
// Slashes are encoded too: "/user/info" becomes "%2Fuser%2Finfo", and an & in the path cannot
// start a new parameter.
QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

void PanelSessionFixture::delayPath(const QString& path, int ms) const
{
    control(QStringLiteral("/_sim/delay?path=") + encoded(path) + QStringLiteral("&ms=") + QString::number(ms));
}

void PanelSessionFixture::stubPath(const QString& path, int status, const Json& body) const
{
    control(QStringLiteral("/_sim/stub"),
            Json { { "path", path.toStdString() }, { "status", status }, { "body", body } });
}

void PanelSessionFixture::clearStub(const QString& path) const
{
    // The same route as in stubPath; leaving out status and body is what removes the stub.
    control(QStringLiteral("/_sim/stub"), Json { { "path", path.toStdString() } });
}

int PanelSessionFixture::hits(const QString& path) const
{
    return control(QStringLiteral("/_sim/hits?path=") + encoded(path)).value("count", 0);
}

QString PanelSessionFixture::lastQuery(const QString& path) const
{
    const Json last = control(QStringLiteral("/_sim/last?path=") + encoded(path));
    // value() throws on anything but an object, hence the check; otherwise the result is an empty
    // string.
    return last.is_object() ? QString::fromStdString(last.value("query", std::string())) : QString();
}

} // namespace kestivo::test
