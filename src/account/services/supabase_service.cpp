/*
 * Talks to the hosted backend by remote procedure calls: looks up an account's mode, records it
 * and reads a flag. These calls build JSON parameters and pass through rpc to postWithFallback,
 * which hands a direct and a proxied form of the same post to the hedging helper. A post ends in a
 * response or a RouteError, and the three calls turn failures into plain results instead of
 * throwing. The network managers are kept between calls without a lock and, as Qt objects, belong
 * to one thread.
 */
#include "account/services/supabase_service.h"

#include "account/services/hedged_request.h"
#include "common/async/flow_await.h"
#include "common/build_values.h"
#include "common/failure_markers.h"
#include "common/json_reader.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "common/quit_owned.h"
#include "subscription/socks_host_resolver.h"
#include "subscription/socks_proxy_url.h"

#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <cmath>
#include <limits>
#include <map>

namespace kestivo::account {

namespace {

// How a failed backend request names itself in texts and logs.
const QString kRouteErrorName = QStringLiteral("HttpRequestError");

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("routing_backend"));
    return instance;
}

// Trimmed, so a value of nothing but white space counts as not configured.
QString buildValue(const char* key)
{
    return BuildValues::instance().value(QString::fromLatin1(key)).trimmed();
}

QNetworkAccessManager& directClient()
{
    // The pointer clears itself when the manager is destroyed, so a later call builds a new one
    // instead of using a dead object.
    static QPointer<QNetworkAccessManager> client;
    if (!client) {
        client = new QNetworkAccessManager();
        ownUntilQuit(client);
        // Keeps this route direct even when an application-wide proxy is set.
        client->setProxy(QNetworkProxy::NoProxy);
    }
    return *client;
}

std::map<QString, QPointer<QNetworkAccessManager>>& proxyClients()
{
    static std::map<QString, QPointer<QNetworkAccessManager>> clients;
    return clients;
}

constexpr qint64 kMaxReplyBytes = 64 * 1024;

// Returns only for a status below 300 and throws RouteError otherwise. The handlers capture locals
// by reference, which works because the coroutine frame holds them throughout the wait.
QCoro::Task<RpcResponse> post(QNetworkAccessManager& client, QString url, QByteArray body)
{
    const QString key = buildValue(SupabaseService::kApiKey);
    QNetworkRequest request { QUrl(url) };
    request.setRawHeader("apikey", key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Qt's own transfer time-out stays off; the timer below replaces it, as it can tell a missing
    // head from a slow body.
    request.setTransferTimeout(0);
    QNetworkReply* reply = client.post(request, body);
    reply->setReadBufferSize(kMaxReplyBytes);

    bool timedOut = false;
    bool headSeen = false;
    bool certificateRefused = false;
    QByteArray received;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    // The head restarts the timer, so head and body each get the full limit, and a request may
    // take about twice kTimeoutMs. Body data does not restart it: a slow trickle still runs out of
    // time.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, [&] {
        headSeen = true;
        limit.start(SupabaseService::kTimeoutMs);
    });
    // Only noted, not ignored, so Qt still ends the request. The note separates a refused
    // certificate from other handshake failures, which Qt reports under the same error code.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&] { certificateRefused = true; });
    // Empties the reply's limited buffer as data comes in, and stops the download once the total
    // passes 65536 bytes.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        received += reply->readAll();
        if (received.size() > kMaxReplyBytes)
            reply->abort();
    });
    limit.start(SupabaseService::kTimeoutMs);
    co_await carryFlow(qCoro(reply).waitForFinished());
    limit.stop();
    // Picks up what arrived after the last readyRead.
    received += reply->readAll();
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read until this function ends.
    reply->deleteLater();

    using Kind = RouteError::Kind;
    // Must come first: the abort above would otherwise read as a cancellation, or, with the head
    // already in, as a complete response.
    if (timedOut)
        throw RouteError(headSeen ? Kind::receiveTimeout : Kind::connectionTimeout,
                         QStringLiteral("timed out after %1 ms").arg(SupabaseService::kTimeoutMs));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Looked at before the error code, because Qt also reports statuses such as 404 as errors.
    // Here 404 becomes badResponse and carries its number.
    if (status.isValid()) {
        if (status.toInt() >= 300)
            throw RouteError(Kind::badResponse, QStringLiteral("status %1").arg(status.toInt()), status.toInt());
        if (received.size() > kMaxReplyBytes)
            throw RouteError(Kind::other, QStringLiteral("reply too large"));
        co_return RpcResponse { status.toInt(), received };
    }
    if (certificateRefused)
        throw RouteError(Kind::badCertificate, reply->errorString());
    // The grouping matters to isNetworkClass: connectionError and tlsHandshake count as network
    // failures, cancelled and other do not.
    switch (reply->error()) {
    case QNetworkReply::SslHandshakeFailedError:
        throw RouteError(Kind::tlsHandshake, reply->errorString());
    case QNetworkReply::OperationCanceledError:
        throw RouteError(Kind::cancelled, reply->errorString());
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        throw RouteError(Kind::connectionError, reply->errorString());
    default:
        throw RouteError(Kind::other, reply->errorString());
    }
}

// Reuses one manager for each proxy address, and builds a new one when the stored pointer has
// cleared itself.
QCoro::Task<QNetworkAccessManager*> proxyClient(QString proxyUrl)
{
    auto& clients = proxyClients();
    if (auto it = clients.find(proxyUrl); it != clients.end() && it->second)
        co_return it->second.data();
    const subscription::SocksProxyAddress address = subscription::parseSocksProxyUrl(proxyUrl);
    const QString host = co_await subscription::resolveSocksProxyHost(address.host);
    auto* client = new QNetworkAccessManager();
    ownUntilQuit(client);
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, host, quint16(address.port), address.username.value_or(QString()),
                        address.password.value_or(QString()));
    proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
    client->setProxy(proxy);
    // A full cache is emptied as a whole, not entry by entry. The check comes after the await
    // because other calls may have changed the map meanwhile.
    if (clients.size() >= size_t(SupabaseService::kMaxProxyClients)) {
        for (auto& [url, held] : clients) {
            if (held)
                held->deleteLater();
        }
        clients.clear();
    }
    clients[proxyUrl] = client;
    co_return client;
}

// A missing proxy address is thrown as SocksProxyUrlError, which isNetworkClassFailure counts as a
// network failure.
QCoro::Task<RpcResponse> viaProxy(QString url, QByteArray body)
{
    const auto proxyUrl = co_await SupabaseService::proxyUrlResolver();
    if (!proxyUrl || proxyUrl->isEmpty())
        throw subscription::SocksProxyUrlError(QStringLiteral("没配内置代理"));
    QNetworkAccessManager* client = co_await proxyClient(*proxyUrl);
    co_return co_await post(*client, url, body);
}

// A body that is not JSON is kept as a JSON string of its text, so a bare t still reaches
// coerceFlag and reads as true.
Json parsedBody(const RpcResponse& response)
{
    auto value = readJsonOrNothing(std::string_view(response.body.constData(), size_t(response.body.size())));
    return value ? std::move(*value) : Json(QString::fromUtf8(response.body).toStdString());
}

// Reads decimal or 0x numbers with an optional sign. For "-0x1F" the sign comes off first, 1F
// gives 31 and the result is -31; an empty text, "1.5" or a number too large for 64 bits gives
// none.
std::optional<qint64> parseIntegerLiteral(QString text)
{
    text = text.trimmed();
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // A second sign after the prefix would let the negation overflow.
        const QString digits = text.mid(2);
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
        if (hex.match(digits).hasMatch())
            value = digits.toLongLong(&ok, 16);
    } else if (!text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
        value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

/// A mode only when the number fits an int: a wider one is not wrapped into
/// a small, valid-looking mode.
std::optional<int> modeOf(qint64 value)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// Fractions are cut towards zero, so 1.9 becomes 1. The bounds lie one beyond the int range
// because 2147483647.5 still cuts to the largest int, while 2147483648 does not fit; converting
// such a value, or a NaN, would be undefined.
std::optional<int> modeOf(double value)
{
    if (!std::isfinite(value) || value <= double(std::numeric_limits<int>::min()) - 1
        || value >= double(std::numeric_limits<int>::max()) + 1)
        return std::nullopt;
    return int(value);
}

/// The first scalar inside a list or object, however deep: walked without
/// recursion, as the nesting comes from the backend.
const Json& firstScalar(const Json& value)
{
    // For [{"m":1}] the walk goes from the list to the object to 1. An empty list or object is
    // returned itself, which the callers read as no mode or false. The result points into the
    // argument, so that must outlive it.
    const Json* at = &value;
    while ((at->is_array() || at->is_object()) && !at->empty())
        at = at->is_array() ? &at->front() : &at->begin().value();
    return *at;
}

} // namespace

// The base class is initialised first and copies the message into its text, so moving it into the
// member afterwards is fine.
RouteError::RouteError(Kind kind, QString message, std::optional<int> status)
    : std::runtime_error((kRouteErrorName + QStringLiteral(" ") + message).toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
    , m_status(status)
{ }

// A badResponse is left out because the backend did answer; a refused certificate is left out as
// well.
bool RouteError::isNetworkClass() const
{
    switch (m_kind) {
    case Kind::connectionTimeout:
    case Kind::receiveTimeout:
    case Kind::connectionError:
    case Kind::tlsHandshake:
        return true;
    default:
        return false;
    }
}

// The pointer must hold an exception, as rethrowing a null one is undefined. An unusable proxy
// address counts as a network failure too.
bool isNetworkClassFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RouteError& e) {
        return e.isNetworkClass();
    } catch (const subscription::SocksProxyUrlError&) {
        return true;
    } catch (...) {
        return false;
    }
}

ProxyUrlResolver SupabaseService::proxyUrlResolver = [] { return builtinProxyUrl(); };

bool SupabaseService::isConfigured()
{
    return !buildValue(kUrlKey).isEmpty() && !buildValue(kApiKey).isEmpty();
}

QString SupabaseService::hashEmail(const QString& email)
{
    const QByteArray key = BuildValues::instance().value(QString::fromLatin1(kUserIdKey)).toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(email.toLower().trimmed().toUtf8(), key, QCryptographicHash::Sha256)
            .toBase64());
}

// A status takes the place of the message, as in "HttpRequestError 404". The specific handlers
// stand before std::exception, which would otherwise catch a RouteError first.
QString SupabaseService::describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RouteError& e) {
        return kRouteErrorName + u' ' + (e.status() ? QString::number(*e.status()) : e.message());
    } catch (const subscription::SocksProxyUrlError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// The routes hold their own copies of address and body. The backup's coroutine, and with it the
// proxy lookup, is created only when the helper calls for it.
QCoro::Task<RpcResponse> SupabaseService::postWithFallback(QString url, QByteArray body, QString label)
{
    HedgedRoutes<RpcResponse> routes;
    routes.primary = [url, body]() { return post(directClient(), url, body); };
    routes.backup = [url, body]() -> std::optional<QCoro::Task<RpcResponse>> { return viaProxy(url, body); };
    routes.describeError = describeError;
    routes.onLog = [label](const QString& line) { logger().info(QStringLiteral("查线路(%1): ").arg(label) + line); };
    co_return co_await hedgedRequest<RpcResponse>(std::move(routes));
}

QCoro::Task<RpcResponse> SupabaseService::rpc(QString name, Json params)
{
    QString base = buildValue(kUrlKey);
    // Trailing slashes are dropped so that the joined address has exactly one before the path.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString url = base + QStringLiteral("/rest/v1/rpc/") + name;
    const QByteArray body = QByteArray::fromStdString(params.dump());
    RpcResponse response = co_await postWithFallback(url, body, name);
    co_return response;
}

QCoro::Task<UserLookupResult> SupabaseService::queryUserBuiltin(QString email)
{
    // Not asking is not a failure: the result has neither a mode nor the failure mark, whereas an
    // exception below sets the mark.
    if (email.isEmpty() || !isConfigured())
        co_return UserLookupResult {};
    try {
        Json params = Json::object();
        params["p_uid"] = hashEmail(email).toStdString();
        const RpcResponse response = co_await rpc(QStringLiteral("user_lookup"), std::move(params));
        co_return UserLookupResult { coerceMode(parsedBody(response)), false };
    } catch (...) {
        co_return UserLookupResult { std::nullopt, true };
    }
}

QCoro::Task<bool> SupabaseService::syncUser(QString email, int mode)
{
    if (email.isEmpty() || (mode != 0 && mode != 1) || !isConfigured())
        co_return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Waits 400 ms before the second attempt and 800 ms before the third. The pause stands
        // here because co_await is not allowed inside a catch handler.
        if (attempt > 0)
            co_await sleepFor(std::chrono::milliseconds(400 * attempt));
        try {
            Json params = Json::object();
            // The same hash that queryUserBuiltin sends; the address itself goes along as given.
            params["p_uid"] = hashEmail(email).toStdString();
            params["p_data"] = email.toStdString();
            params["p_v"] = mode;
            // The reply's content is not looked at: a status below 300 is enough.
            co_await rpc(QStringLiteral("user_register"), std::move(params));
            co_return true;
        } catch (...) {
            // Tried again after a short wait.
            logIgnoredFailure(u"supabase");
        }
    }
    co_return false;
}

QCoro::Task<bool> SupabaseService::isDualOssEnabled()
{
    if (!isConfigured())
        co_return false;
    // A failed request gives the same answer as a flag that is off.
    try {
        Json params = Json::object();
        const RpcResponse response = co_await rpc(QStringLiteral("app_get_flag"), std::move(params));
        co_return coerceFlag(parsedBody(response));
    } catch (...) {
        co_return false;
    }
}

std::optional<int> SupabaseService::coerceMode(const Json& reply)
{
    const Json& value = firstScalar(reply);
    // Tested before the signed case, which also matches unsigned numbers. The range is checked at
    // full width, since 4294967297 cut down to an int would pass for mode 1.
    if (value.is_number_unsigned())
        return value.get<quint64>() <= quint64(std::numeric_limits<int>::max()) ? std::optional<int>(value.get<int>())
                                                                                : std::nullopt;
    if (value.is_number_integer())
        return modeOf(value.get<qint64>());
    if (value.is_number_float())
        return modeOf(value.get<double>());
    // Numbers sent as text are accepted, so "1" gives 1, while "abc" gives none.
    if (value.is_string()) {
        const auto parsed = parseIntegerLiteral(QString::fromStdString(value.get<std::string>()));
        return parsed ? modeOf(*parsed) : std::nullopt;
    }
    return std::nullopt;
}

bool SupabaseService::coerceFlag(const Json& reply)
{
    const Json& value = firstScalar(reply);
    if (value.is_boolean())
        return value.get<bool>();
    // A number other than zero means true, so 2 and -1 do as well.
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        // Case and outer spaces do not matter: " TRUE" is true. Other words, such as "yes", are
        // false.
        const QString text = QString::fromStdString(value.get<std::string>()).toLower().trimmed();
        return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("t");
    }
    return false;
}

// Counts map entries, including one whose manager has since been destroyed.
int SupabaseService::proxyClientCount()
{
    return int(proxyClients().size());
}

void SupabaseService::resetForTests()
{
    // The map does not own the managers, so clearing it alone would leave them alive. The direct
    // client is kept.
    for (auto& [url, client] : proxyClients()) {
        if (client)
            client->deleteLater();
    }
    proxyClients().clear();
    proxyUrlResolver = [] { return builtinProxyUrl(); };
}

} // namespace kestivo::account
