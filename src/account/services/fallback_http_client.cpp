/*
 * Fetches one request over a normal path and, for a GET without a body, over a SOCKS5 proxy as the
 * second path. send picks the order of the paths from the marks in DirectReachability, and
 * sendBounded makes one attempt, reporting its failures as a FallbackRequestError whose retryable
 * flag decides whether the other path gets a turn. proxyClient supplies the proxied client and
 * shares one build between callers as long as the proxy address stays the same. After close no
 * further path is tried.
 */
#include "account/services/fallback_http_client.h"

#include "boardsdk/direct_reachability.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/http_client.h"
#include "subscription/socks_host_resolver.h"
#include "subscription/socks_proxy_url.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkProxy>
#include <QTimer>

namespace kestivo::account {

namespace {

using ClientCompleter = Completer<std::shared_ptr<QNetworkAccessManager>>;

/// Connection, proxy-connection and TLS failures: another path may get past them.
bool isTransportError(QNetworkReply::NetworkError code)
{
    // In Qt's numbering the two ranges take in 1 to 104, so UnknownNetworkError (99) counts as
    // well. ProxyAuthenticationRequiredError (105) and the content errors from 201 on do not: a
    // 404 is an answer, not a broken path.
    return (code > QNetworkReply::NoError && code < QNetworkReply::ProxyConnectionRefusedError)
        || (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::ProxyTimeoutError);
}

FallbackRequestError pageError(const QUrl& url)
{
    return FallbackRequestError(QString::fromUtf8(FallbackHttpClient::kPageInsteadOfImage) + QLatin1Char(' ')
                                    + url.toDisplayString(QUrl::RemoveUserInfo),
                                true);
}

// A resolver that throws is treated like one that has no proxy to offer.
QCoro::Task<std::optional<QString>> askResolver(ProxyUrlResolver resolver)
{
    try {
        co_return co_await resolver();
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QByteArray FallbackResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

FallbackRequestError::FallbackRequestError(const QString& message, bool retryable, QNetworkReply::NetworkError code)
    : std::runtime_error(message.toStdString())
    , m_retryable(retryable)
    , m_code(code)
{ }

FallbackHttpClient::FallbackHttpClient(QNetworkAccessManager* direct, ProxyUrlResolver proxyUrl,
                                       std::chrono::milliseconds timeout)
    : m_direct(direct)
    , m_proxyUrl(std::move(proxyUrl))
    , m_timeout(timeout)
{ }

bool FallbackHttpClient::looksLikePage(const FallbackResponse& response)
{
    // Only a 200 counts, so an HTML error page with status 404 is still handed back as an ordinary
    // response. contains also matches values with a suffix such as "text/html; charset=utf-8".
    return response.status == 200 && response.header("content-type").toLower().contains("text/html");
}

QCoro::Task<FallbackResponse> FallbackHttpClient::send(QNetworkRequest request, QByteArray verb, QByteArray body)
{
    // Only a body-less GET can be repeated on another path.
    const bool canFallBack = verb.toUpper() == "GET" && body.isEmpty();
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    if (!canFallBack)
        co_return co_await sendBounded(m_direct, request, verb, body);

    // Two marks are read for a host, but only the one with the "img|" prefix is written here, so
    // image downloads never change the plain host mark.
    const QString hostKey = boardsdk::DirectReachability::keyOf(request.url()).trimmed().toLower();
    const QString imageKey = QStringLiteral("img|") + hostKey;

    const bool preferProxy = boardsdk::DirectReachability::preferFallback(imageKey, true)
        || boardsdk::DirectReachability::preferFallback(hostKey, false);
    if (preferProxy) {
        auto proxy = co_await proxyClient();
        if (proxy) {
            // A failed proxied try falls back to the direct path once more.
            try {
                auto response = co_await sendBounded(proxy.get(), request, verb, {});
                if (!looksLikePage(response))
                    co_return response;
            } catch (const FallbackRequestError& error) {
                // An error such as an oversized body would come back the same on the direct path,
                // so it ends the call.
                if (!error.retryable())
                    throw;
            }
            if (m_closed)
                throw FallbackRequestError(QStringLiteral("image client closed"), false);
            // The proxy has just failed for this host, so its image mark goes and the next image
            // starts on the direct path again, unless the plain host mark still prefers the proxy.
            boardsdk::DirectReachability::clear(imageKey);
            co_return co_await sendBounded(m_direct, request, verb, {});
        }
    }

    // C++ allows no co_await inside a catch handler, so the failure is kept here and the proxied
    // attempt is made after the try block.
    std::optional<FallbackRequestError> directFailure;
    try {
        auto response = co_await sendBounded(m_direct, request, verb, {});
        if (!looksLikePage(response)) {
            if (boardsdk::DirectReachability::isMarked(imageKey))
                boardsdk::DirectReachability::clear(imageKey);
            co_return response;
        }
        directFailure = pageError(request.url());
    } catch (const FallbackRequestError& error) {
        if (!error.retryable())
            throw;
        directFailure = error;
    }
    if (m_closed)
        throw *directFailure;
    auto proxy = co_await proxyClient();
    if (!proxy)
        throw *directFailure;
    auto response = co_await sendBounded(proxy.get(), request, verb, {});
    if (looksLikePage(response))
        throw pageError(request.url());
    // Marked only once the proxy has delivered something other than a page, so a host that fails
    // on both paths stays unmarked.
    boardsdk::DirectReachability::markDirectDead(imageKey);
    co_return response;
}

QCoro::Task<FallbackResponse> FallbackHttpClient::sendBounded(QNetworkAccessManager* client, QNetworkRequest request,
                                                              QByteArray verb, QByteArray body)
{
    if (!client)
        throw FallbackRequestError(QStringLiteral("image client closed"), false);
    // Zero turns off Qt's own inactivity timeout; the single-shot timer below bounds the whole
    // attempt, redirects included.
    request.setTransferTimeout(0);
    QNetworkReply* reply = client->sendCustomRequest(request, verb, body);
    // abort() ends the reply with the same cancel error in both cases, so these flags record which
    // bound was hit.
    bool timedOut = false;
    bool tooLarge = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    limit.start(m_timeout);
    // Read as the data comes so that an endless body is cut off at the bound.
    reply->setReadBufferSize(256 * 1024);
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        received += reply->readAll();
        // A body of exactly 33554432 bytes is still accepted here; one byte more drops what was
        // read and aborts.
        if (received.size() > kMaxBody) {
            tooLarge = true;
            received.clear();
            reply->abort();
        }
    });
    try {
        co_await carryFlow(m_owner, qCoro(reply).waitForFinished());
    } catch (const OwnerGone&) {
        reply->deleteLater();
        throw;
    }
    limit.stop();
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read until this coroutine returns.
    reply->deleteLater();

    const QString shownUrl = request.url().toDisplayString(QUrl::RemoveUserInfo);
    // Both flags are checked before the status, because an aborted reply may already have received
    // its head and would otherwise look like a response.
    if (timedOut)
        throw FallbackRequestError(QStringLiteral("image request timed out (%1 s): %2")
                                       .arg(std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count())
                                       .arg(shownUrl),
                                   true, QNetworkReply::TimeoutError);
    if (tooLarge)
        throw FallbackRequestError(QStringLiteral("image larger than %1 bytes: %2").arg(kMaxBody).arg(shownUrl), false);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP head arrived, so Qt's error code alone decides whether another path
    // is worth a try.
    if (!status.isValid()) {
        const auto code = reply->error();
        throw FallbackRequestError(QStringLiteral("image request failed (%1): %2").arg(int(code)).arg(shownUrl),
                                   isTransportError(code), code);
    }
    // The head came but the body broke off: a short image is no image.
    if (const auto code = reply->error(); isTransportError(code) || code == QNetworkReply::OperationCanceledError)
        throw FallbackRequestError(QStringLiteral("image request failed (%1): %2").arg(int(code)).arg(shownUrl), true,
                                   code);
    FallbackResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    // Picks up bytes that no readyRead handler has taken yet.
    received += reply->readAll();
    response.body = std::move(received);
    co_return response;
}

QCoro::Task<std::shared_ptr<QNetworkAccessManager>> FallbackHttpClient::proxyClient()
{
    const auto url = co_await carryFlow(m_owner, askResolver(m_proxyUrl));
    if (m_closed || !url || url->isEmpty())
        co_return std::shared_ptr<QNetworkAccessManager>();
    // A changed address starts a new build. The earlier completer is not cancelled; its waiters
    // and its detached task hold it until they are done.
    if (*url != m_lastProxyUrl || !m_proxyBuild) {
        m_lastProxyUrl = *url;
        m_proxyBuild = ClientCompleter::create();
        // Several downloads share one pending build.
        detachTask([](QString address, std::shared_ptr<ClientCompleter> into) -> QCoro::Task<> {
            // Address and completer are parameters rather than captures: parameters live in the
            // coroutine frame, while captures would vanish with the temporary lambda.
            try {
                auto client = co_await build(address);
                into->complete(std::move(client));
            } catch (...) {
                into->completeError(std::current_exception());
            }
        }(*url, m_proxyBuild));
    }
    // The member may be replaced or reset during the wait, so this call holds on to the build it
    // joined.
    auto pending = m_proxyBuild;
    try {
        co_return co_await carryFlow(m_owner, pending->future());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A failed build is forgotten so that the next call tries again, but only if no newer
        // build has taken its place.
        if (m_proxyBuild == pending)
            m_proxyBuild.reset();
        co_return std::shared_ptr<QNetworkAccessManager>();
    }
}

QCoro::Task<std::shared_ptr<QNetworkAccessManager>> FallbackHttpClient::build(QString url)
{
    const subscription::SocksProxyAddress address = subscription::parseSocksProxyUrl(url);
    const QString host = co_await subscription::resolveSocksProxyHost(address.host, 2000);
    QNetworkProxy socks(QNetworkProxy::Socks5Proxy, host, quint16(address.port), address.username.value_or(QString()),
                        address.password.value_or(QString()));
    // Lets the proxy look up target host names instead of this machine.
    socks.setCapabilities(socks.capabilities() | QNetworkProxy::HostNameLookupCapability);
    auto client = std::make_shared<HttpClient>();
    client->refuseInvalidCertificates();
    client->setProxy(socks);
    co_return std::shared_ptr<QNetworkAccessManager>(std::move(client));
}

void FallbackHttpClient::close()
{
    if (m_direct)
        m_direct->clearConnectionCache();
    // The client belongs to the caller and is only let go here. A later sendBounded on the direct
    // path sees null and fails with an error that is not retryable.
    m_direct = nullptr;
    // A proxy client still being built is dropped once its build ends.
    m_proxyBuild.reset();
    m_lastProxyUrl.clear();
    m_closed = true;
}

} // namespace kestivo::account
