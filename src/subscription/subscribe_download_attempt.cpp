/*
 * Fetches one subscription address over at most two routes and judges what came back. downloadOne
 * picks the order of the routes and keeps the memory of dead direct routes up to date;
 * attemptDownload does a single request and turns the reply into a result or a DownloadError.
 * isTransportError links the two: it reads the kind of the error to decide whether the other route
 * gets its turn. A body that arrived but is unusable is therefore final for this address, and
 * diagnoseInvalidContent words the reason.
 */
#include "subscription/subscribe_download_attempt.h"

#include "account/services/user_agent_config.h"
#include "boardsdk/direct_reachability.h"
#include "common/http_headers.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "common/text_keys.h"
#include "pipeline/config_sanity.h"
#include "subscription/download_error.h"
#include "subscription/socks_host_resolver.h"
#include "subscription/socks_proxy_url.h"
#include "subscription/subscription_transfer.h"
#include "subscription/subscription_url_helper.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

namespace kestivo::subscription {

using account::UserAgentConfig;
using account::UserAgentScenario;

namespace {

using Kind = DownloadError::Kind;

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("subscribe_url_pool"));
    return instance;
}

QString withCount(TextKey key, qint64 n)
{
    return localizedText(key, { QString::number(n) });
}

// An exception_ptr shows its type only when rethrown, hence the throw and catch just to read a
// name for the log.
QString errorType(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        return e.typeName();
    } catch (...) {
        // Not a DownloadError: the generic type name below.
    }
    return QStringLiteral("Exception");
}

bool onlyBase64Characters(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9+/=\\r\\n]*$"));
    return pattern.match(text).hasMatch();
}

/// The SOCKS endpoint of an address, its host resolved; none (logged) when the
/// address cannot be read, so that the attempt goes direct.
QCoro::Task<std::optional<SocksEndpoint>> socksEndpointOf(QString socksUrl)
{
    SocksProxyAddress address;
    try {
        address = parseSocksProxyUrl(socksUrl);
    } catch (const std::exception&) {
        logger().warning(QStringLiteral("🛡 SOCKS5 URL 解析失败，回退直连: ") + maskUrl(socksUrl));
        co_return std::nullopt;
    }
    QString host;
    try {
        host = co_await resolveSocksProxyHost(address.host);
    } catch (const SocksProxyUrlError& e) {
        // A failed look-up becomes a socket error, so it counts as a transport failure of this
        // route. An unreadable address above is milder: the attempt simply runs without a proxy.
        throw DownloadError(Kind::socket, e.message());
    }
    logger().info(QStringLiteral("🛡 经 SOCKS5 下载: %1:%2").arg(host).arg(address.port));
    co_return SocksEndpoint { host, address.port, address.username, address.password };
}

} // namespace

SubscribeDownloadAttempt::RouteTimeouts& SubscribeDownloadAttempt::routeTimeouts()
{
    static RouteTimeouts timeouts;
    return timeouts;
}

QCoro::Task<SubscribeDownloadResult> SubscribeDownloadAttempt::downloadOne(QString url, CancelToken token,
                                                                           std::optional<QString> socksUrl)
{
    const std::optional<QString> key = directKeyOf(url);
    const bool hasSocks = socksUrl && !socksUrl->isEmpty();
    bool socksTried = false;

    // Without a host key there is no memory to consult, so such an address starts on the direct
    // route.
    if (hasSocks && key && boardsdk::DirectReachability::preferFallback(*key)) {
        std::exception_ptr failure;
        try {
            co_return co_await attemptDownload(url, token, socksUrl, routeTimeouts().socks);
        } catch (...) {
            failure = std::current_exception();
        }
        // Cancellation and content errors end the download here; only a failure of the route
        // itself moves on to the direct one.
        if (token.isCancelled() || !isTransportError(failure))
            std::rethrow_exception(failure);
        // The mark is dropped before direct is tried, so even if that fails too, the next download
        // starts with the direct route again.
        boardsdk::DirectReachability::clear(*key);
        logger().warning(
            QStringLiteral("SOCKS5 优先路线失败 (%1)，改走直连: %2").arg(errorType(failure), maskUrl(url)));
        // Keeps the direct branch below from going back to SOCKS, which limits a call to two
        // attempts.
        socksTried = true;
    }

    std::exception_ptr directFailure;
    try {
        SubscribeDownloadResult result = co_await attemptDownload(url, token, std::nullopt, routeTimeouts().direct);
        if (key)
            boardsdk::DirectReachability::clear(*key);
        co_return result;
    } catch (...) {
        directFailure = std::current_exception();
    }
    if (token.isCancelled() || !hasSocks || socksTried || !isTransportError(directFailure))
        std::rethrow_exception(directFailure);
    logger().warning(QStringLiteral("直连失败 (%1)，改走 SOCKS5: %2").arg(errorType(directFailure), maskUrl(url)));
    SubscribeDownloadResult result = co_await attemptDownload(url, token, socksUrl, routeTimeouts().socks);
    // Marked only once SOCKS has delivered: when both routes fail, as in a full network outage,
    // the direct route is not blamed.
    if (key)
        boardsdk::DirectReachability::markDirectDead(*key);
    co_return result;
}

QCoro::Task<SubscribeDownloadResult> SubscribeDownloadAttempt::attemptDownload(QString url, CancelToken token,
                                                                               std::optional<QString> socksUrl,
                                                                               std::chrono::milliseconds timeout)
{
    // Started ahead of the proxy's name look-up, so elapsedMs covers that wait as well as the
    // transfer and the checks.
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (token.isCancelled())
        throw DownloadError::cancelledError();

    TransferRequest request;
    if (socksUrl && !socksUrl->isEmpty())
        request.socks = co_await socksEndpointOf(*socksUrl);
    // Only the request carries the altered address. The result keeps the address as passed in,
    // because the pool finds its entry by comparing that exact text.
    request.address = SubscriptionUrlHelper::ensureZuviFlagAndWrap(url);
    request.userAgent = UserAgentConfig::get(UserAgentScenario::subscription);
    request.headTimeout = timeout;
    request.bodyTimeout = bodyTimeoutFor(timeout);
    request.cancel = token;
    const TransferResponse response = co_await SubscriptionTransfer::get(request);
    // A cancel may arrive while the transfer is finishing; checking again keeps a late body from
    // being reported as a success.
    if (token.isCancelled())
        throw DownloadError::cancelledError();

    const QString text = SubscriptionTransfer::decodeUtf8(response.body);
    const QString plain = SubscriptionUrlHelper::tryDecryptIfZuvi(text);
    // The checks run on the decrypted text, but the diagnosis gets the text as received, so that
    // it can still recognize an encrypted body the key did not open.
    if (!isValidYaml(plain))
        throw DownloadError(Kind::plain, diagnoseInvalidContent(text));
    if (!configHasRealNodes(plain))
        throw DownloadError(Kind::plain, QString::fromUtf8(kNoRealNodes));

    SubscribeDownloadResult result;
    result.url = url;
    // These are the reply's bytes as received, so for an encrypted body they differ from the text
    // stored next to them.
    result.bytes = response.body;
    result.text = plain;
    result.fileName = SubscriptionTransfer::fileNameOf(response.header("content-disposition"));
    if (const auto info = readSubscriptionUserinfo(response.headers))
        result.info = SubscriptionInfo::formHString(*info);
    result.elapsedMs = stopwatch.elapsed();
    co_return result;
}

bool SubscribeDownloadAttempt::isTransportError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        switch (e.kind()) {
        case Kind::http: {
            static const QRegularExpression status(QStringLiteral("HTTP (\\d{3})"));
            const auto match = status.match(e.message());
            // The status is read out of the message: HTTP 503 allows the other route, HTTP 404
            // does not. An HTTP error without a three-digit status counts as a broken reply and
            // allows it too.
            return !match.hasMatch() || match.captured(1).toInt() >= 500;
        }
        case Kind::socket:
        case Kind::timeout:
        case Kind::handshake:
            return true;
        default:
            return false;
        }
    } catch (const SocksProxyUrlError&) {
        return true;
    } catch (...) {
        // Any other failure is not one a retry can mend.
    }
    return false;
}

bool SubscribeDownloadAttempt::isValidYaml(const QString& text)
{
    // A plain substring test, not a parse: a text that merely mentions one of the keys passes here
    // and is left to configHasRealNodes.
    return text.size() >= 100
        && (text.contains(QLatin1String("proxies:")) || text.contains(QLatin1String("proxy-providers:")));
}

std::optional<QString> SubscribeDownloadAttempt::directKeyOf(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;
    return boardsdk::DirectReachability::keyOf(parsed);
}

QString SubscribeDownloadAttempt::diagnoseInvalidContent(const QString& text)
{
    // The size is in UTF-8 bytes, not characters: 20 Chinese characters make 60 bytes and pass the
    // limit of 40 below.
    const qint64 n = text.toUtf8().size();
    if (n == 0)
        return localizedText(msg::subRespEmpty);
    if (n < 40)
        return withCount(TextKey("subRespTooShort"), n);
    const QString trimmed = text.trimmed();
    if (trimmed.toLower().startsWith(u'<'))
        return withCount(TextKey("subRespHtml"), n);
    // A configuration needs colons, which this alphabet lacks, so it does not end up in this
    // branch. The share-link test comes first; a text it rejects may still be an encrypted body.
    if (onlyBase64Characters(trimmed)) {
        if (SubscriptionUrlHelper::looksLikeShareLinkList(text))
            return localizedText(msg::subRespBase64Generic) + QStringLiteral(" (客户端 flag = zuvi)");
        if (SubscriptionUrlHelper::looksZuviEncrypted(text))
            return localizedText(msg::subDecryptKeyMismatch);
        return localizedText(msg::subRespBase64Generic);
    }
    if (!trimmed.contains(u':'))
        return withCount(TextKey("subNotValidConfig"), n);
    // Has the outline of a configuration yet failed the earlier check, which gets a more precise
    // message than text that merely contains a colon.
    if (trimmed.contains(QLatin1String("rules:")) || trimmed.contains(QLatin1String("proxy-groups:")))
        return withCount(TextKey("subYamlNoProxies"), n);
    return withCount(TextKey("subNotValidConfig"), n);
}

} // namespace kestivo::subscription
