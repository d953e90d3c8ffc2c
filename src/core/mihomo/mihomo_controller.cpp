/*
 * Drives one running core over its REST API. The constructor picks the transport (a local socket,
 * loopback TCP, or TCP paired with the pipe in a fallback adapter) and wraps it in one
 * CoreHttpClient that the request methods use. The coroutines take their own hold on the client or
 * the shared state before the first suspension and leave the controller alone afterwards, so they
 * can finish after it is gone. changeProxy, patchConfigs, getProviders and sendIfOffered let
 * errors through, while the other requests turn them into an empty, false or zero result.
 */
#include "core/mihomo/mihomo_controller.h"

#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "core/mihomo/core_paths.h"
#include "core/mihomo/duplex_http_adapter.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "core/mihomo/socket_http_transport.h"

#include <algorithm>

namespace kestivo {

namespace {

constexpr std::chrono::milliseconds kVersionReceiveTimeout { 1000 };

/// Keys outside the patch schema of some cores: dropped from a patch with a
/// 204 all the same.
constexpr const char* kSilentlyDroppedKeys[] = { "find-process-mode", "keep-alive-interval", "unified-delay" };

// A failed request is logged rather than thrown and, like a reply that is not a JSON object, gives
// nullopt. The client comes by value so that the coroutine frame keeps it alive across the await.
QCoro::Task<std::optional<Json>> configsOf(std::shared_ptr<CoreHttpClient> client)
{
    try {
        const HttpResponse response = co_await client->get(QStringLiteral("/configs"));
        auto json = response.json();
        if (json && json->is_object())
            co_return json;
    } catch (...) {
        logIgnoredFailure(u"configs");
    }
    co_return std::nullopt;
}

/// Whether the core holds what was sent; texts are the core's enumeration
/// words, read in any case.
bool holdsSent(const Json& sent, const Json& held)
{
    // Sent "Always" matches held "always"; without this, a value the core accepted but spells
    // differently would be reported as dropped.
    if (sent.is_string() && held.is_string())
        return QString::fromStdString(sent.get<std::string>())
                   .compare(QString::fromStdString(held.get<std::string>()), Qt::CaseInsensitive)
            == 0;
    // Compared as doubles, so a sent 30 matches a held 30.0. Other types, and pairs of different
    // types, need strict equality: true does not match "true".
    if (sent.is_number() && held.is_number())
        return sent.get<double>() == held.get<double>();
    return sent == held;
}

/// The providers a core makes up itself: "default" holds every node, and
/// some cores add a "Compatible" one named after each group.
bool isPseudoProvider(const std::string& name, const Json& provider)
{
    if (name == "default")
        return true;
    if (!provider.is_object())
        return false;
    // Both spellings of the key are tried, and the first one that holds a string decides; the
    // second is then not looked at.
    for (const char* key : { "vehicleType", "vehicle-type" }) {
        const auto vehicle = provider.find(key);
        if (vehicle != provider.end() && vehicle->is_string())
            return vehicle->get<std::string>() == "Compatible";
    }
    return false;
}

// Fetches the provider list and moves the entries that are not pseudo-providers into a new object.
// A reply without a "providers" object gives an empty object, while a failed request throws to the
// caller.
QCoro::Task<Json> realProviders(std::shared_ptr<CoreHttpClient> client)
{
    const HttpResponse response = co_await client->get(QStringLiteral("/providers/proxies"));
    auto json = response.json();
    Json real = Json::object();
    if (!json || !json->is_object() || !json->contains("providers") || !(*json)["providers"].is_object())
        co_return real;
    Json& listed = (*json)["providers"];
    for (auto it = listed.begin(); it != listed.end(); ++it) {
        if (!isPseudoProvider(it.key(), *it))
            real[it.key()] = std::move(*it);
    }
    co_return real;
}

} // namespace

// Builds the transport first, since the client takes ownership of it and cannot be given another
// one here later.
MihomoController::MihomoController(QString host, quint16 port, std::optional<QString> localSocketPath, Options options)
{
    CoreHttpClient::Options clientOptions;
    if (!options.secret.isEmpty())
        clientOptions.headers.append({ QStringLiteral("Authorization"), QStringLiteral("Bearer ") + options.secret });

    std::unique_ptr<HttpTransport> transport;
    if (localSocketPath) {
        transport = std::make_unique<SocketHttpTransport>(*localSocketPath);
    } else {
        transport = std::make_unique<SocketHttpTransport>(host, port);
        m_tcpPort = port;
    }

    // A localSocketPath wins: when both are given, pipePath is ignored and no fallback adapter is
    // made.
    if (!options.pipePath.isEmpty() && !localSocketPath) {
        m_pipePath = options.pipePath;
        // Must be set before the adapter below is built, which dereferences it. It is kept as well
        // so that pipeOpenerIfSettled can hand it out.
        m_pipeOpener = corePipeOpener(options.pipePath);
        auto fallback = std::make_unique<FallbackHttpAdapter>(std::move(transport),
                                                              std::make_unique<DuplexHttpAdapter>(*m_pipeOpener),
                                                              std::move(options.onRouteSettled));
        // A plain pointer into the adapter, taken before ownership moves on to the client. It is
        // valid only while the client keeps its transport, so it must not be deleted or outlive
        // m_shared.
        m_fallback = fallback.get();
        transport = std::move(fallback);
    }
    m_shared->client = std::make_shared<CoreHttpClient>(std::move(transport), std::move(clientOptions));
}

// Reports tcp for a controller built on a localSocketPath too, because that one has no fallback
// adapter.
ControlRoute MihomoController::route() const
{
    return m_fallback ? m_fallback->route() : ControlRoute::tcp;
}

// The route can be pipe only with a fallback adapter, which the constructor creates together with
// m_pipeOpener, so the opener is present whenever it is returned here.
std::optional<ByteStreamOpener> MihomoController::pipeOpenerIfSettled() const
{
    if (route() == ControlRoute::pipe)
        return m_pipeOpener;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> MihomoController::getVersion(std::optional<std::chrono::milliseconds> limit)
{
    // The result of the probe is written after the await, so it goes through this copy and not
    // through the controller, which may be gone by then.
    const auto shared = m_shared;
    try {
        HttpCallOptions options;
        options.receiveTimeout = kVersionReceiveTimeout;
        // A limit of zero or less becomes 1 ms, so a caller whose time has run out still gets a
        // deadline and a quick failure.
        if (limit)
            options.deadline = std::max(*limit, std::chrono::milliseconds(1));
        const HttpResponse response = co_await shared->client->get(QStringLiteral("/version"), std::move(options));
        // Cleared as soon as a reply arrives, before the body is looked at: a reply without a
        // usable version returns nullopt and leaves no probe error.
        shared->lastProbeError.reset();
        const auto json = response.json();
        if (!json || !json->is_object() || !json->contains("version"))
            co_return std::nullopt;
        const Json& version = (*json)["version"];
        if (version.is_string())
            co_return QString::fromStdString(version.get<std::string>());
        if (version.is_null())
            co_return std::nullopt;
        // A version that is not text is returned as its JSON text, so the number 5 gives "5".
        co_return QString::fromStdString(version.dump());
    } catch (...) {
        // The call's own limit running out reads as a receive time-out.
        shared->lastProbeError = classifyProbeError(std::current_exception());
    }
    co_return std::nullopt;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, as rethrow_exception requires. A bad response keeps its status in the text: 401
// gives "http_401".
QString MihomoController::classifyProbeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientError& e) {
        switch (e.kind()) {
        case HttpErrorKind::connectionTimeout:
            return QStringLiteral("connect_timeout");
        case HttpErrorKind::sendTimeout:
        case HttpErrorKind::receiveTimeout:
            return QStringLiteral("receive_timeout");
        case HttpErrorKind::badResponse:
            return QStringLiteral("http_") + QString::number(e.statusCode());
        case HttpErrorKind::cancel:
            return QStringLiteral("cancelled");
        case HttpErrorKind::connectionError: {
            // The error kind does not tell a refused connection from a reset one, so the
            // lower-cased text of the underlying error is searched. A text with neither word falls
            // back to "connection_error".
            const QString reason = e.details().underlyingText.toLower();
            if (reason.contains(QLatin1String("refused")))
                return QStringLiteral("connection_refused");
            if (reason.contains(QLatin1String("reset")))
                return QStringLiteral("connection_reset");
            return QStringLiteral("connection_error");
        }
        case HttpErrorKind::badCertificate:
        case HttpErrorKind::unknown:
            break;
        }
        return QStringLiteral("client_error");
    } catch (const CorePipeError&) {
        return QStringLiteral("socket_error");
    } catch (...) {
        return QStringLiteral("other");
    }
}

QCoro::Task<bool> MihomoController::changeProxy(QString group, QString name)
{
    const auto client = m_shared->client;
    Json body = Json::object();
    body["name"] = name;
    const HttpResponse response = co_await client->send(QStringLiteral("PUT"), core_paths::proxy(group), body);
    co_return response.status == 200 || response.status == 204;
}

QCoro::Task<std::optional<Json>> MihomoController::getConfigs()
{
    const auto client = m_shared->client;
    const std::optional<Json> configs = co_await configsOf(client);
    co_return configs;
}

// Sends the patch, then reads the configuration back only if the patch held a key that may be
// dropped silently. For {"mode": "rule", "unified-delay": true} only "unified-delay" is checked;
// without such a key the answer is an empty list and no second request is made.
QCoro::Task<QStringList> MihomoController::patchConfigs(Json patch)
{
    const auto client = m_shared->client;
    QStringList droppable;
    for (const char* key : kSilentlyDroppedKeys) {
        if (patch.contains(key))
            droppable.append(QString::fromLatin1(key));
    }
    // A copy, because the values in patch are still needed for the comparison after the body has
    // been moved into the request.
    std::optional<Json> body = patch;
    co_await client->send(QStringLiteral("PATCH"), QStringLiteral("/configs"), std::move(body));
    if (droppable.isEmpty())
        co_return droppable;
    const std::optional<Json> configs = co_await configsOf(client);
    QStringList kept;
    for (const QString& key : std::as_const(droppable)) {
        const std::string name = key.toStdString();
        // When the read-back failed, configs is empty and every candidate key is reported as not
        // taken.
        const bool taken = configs && configs->contains(name) && holdsSent(patch[name], (*configs)[name]);
        if (!taken)
            kept.append(key);
    }
    co_return kept;
}

// Static and given the client by value, so the coroutine depends on nothing in the controller.
// Errors are logged and read as false, just like any status other than 200 or 204.
QCoro::Task<bool> MihomoController::statusOnly(std::shared_ptr<CoreHttpClient> client, QString method, QString target)
{
    try {
        const HttpResponse response = co_await client->send(std::move(method), std::move(target));
        co_return response.status == 200 || response.status == 204;
    } catch (...) {
        logIgnoredFailure(u"core");
    }
    co_return false;
}

QCoro::Task<bool> MihomoController::closeConnections()
{
    return statusOnly(m_shared->client, QStringLiteral("DELETE"), QStringLiteral("/connections"));
}

QCoro::Task<bool> MihomoController::flushDnsCache()
{
    try {
        const std::optional<HttpResponse> response
            = co_await sendIfOffered(QStringLiteral("POST"), QStringLiteral("/cache/dns/flush"));
        // No response means that the route answered 404, now or earlier, and counts as success.
        co_return !response || response->status == 200 || response->status == 204;
    } catch (...) {
        logIgnoredFailure(u"flushDns");
    }
    co_return false;
}

QCoro::Task<Json> MihomoController::getProviders()
{
    const auto client = m_shared->client;
    Json providers = co_await realProviders(client);
    co_return providers;
}

// Asks for the checks one after another, each awaited before the next. With three providers of
// which one fails, the result is 2; if the list itself cannot be fetched, it is 0.
QCoro::Task<int> MihomoController::refreshProviderHealthChecks()
{
    const auto client = m_shared->client;
    int count = 0;
    try {
        const Json providers = co_await realProviders(client);
        for (const auto& [key, value] : providers.items()) {
            Q_UNUSED(value);
            try {
                co_await client->get(core_paths::providerHealthCheck(QString::fromStdString(key)));
                ++count;
            } catch (...) {
                // One failed check is skipped; the others still count.
                logIgnoredFailure(u"health-check");
            }
        }
    } catch (...) {
        co_return 0;
    }
    co_return count;
}

QCoro::Task<std::optional<HttpResponse>> MihomoController::sendIfOffered(QString method, QString target,
                                                                         HttpCallOptions options)
{
    const auto shared = m_shared;
    // Built before method and target are moved into the request, and used as the key in
    // absentRoutes, for example "POST /cache/dns/flush".
    const QString route = method + QLatin1Char(' ') + target;
    if (shared->absentRoutes.contains(route))
        co_return std::nullopt;
    try {
        HttpResponse response
            = co_await shared->client->send(std::move(method), std::move(target), std::nullopt, std::move(options));
        co_return response;
    } catch (const HttpClientError& e) {
        // Only a 404 reply marks a route as absent. Time-outs, broken connections and other
        // statuses are rethrown, so that a passing failure does not disable the route for the rest
        // of the run.
        if (e.kind() != HttpErrorKind::badResponse || e.statusCode() != 404)
            throw;
    }
    // Requests in flight together may all come back 404: one line for them.
    if (!shared->absentRoutes.contains(route)) {
        shared->absentRoutes.insert(route);
        commonPrint().log(QStringLiteral("[core] 内核不提供 ") + route + QStringLiteral(" (404),本次运行不再请求"));
    }
    co_return std::nullopt;
}

void MihomoController::close()
{
    m_shared->client->close(true);
}

} // namespace kestivo
