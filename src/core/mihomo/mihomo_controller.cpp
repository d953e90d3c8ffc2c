#include "core/mihomo/mihomo_controller.h"

#include "core/mihomo/core_paths.h"
#include "core/mihomo/duplex_http_adapter.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "core/mihomo/socket_http_transport.h"

#include <algorithm>

namespace kestivo {

namespace {
constexpr std::chrono::milliseconds kVersionReceiveTimeout { 1000 };
}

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

    if (!options.pipePath.isEmpty() && !localSocketPath) {
        m_pipePath = options.pipePath;
        m_pipeOpener = corePipeOpener(options.pipePath);
        auto fallback = std::make_unique<FallbackHttpAdapter>(std::move(transport),
                                                              std::make_unique<DuplexHttpAdapter>(*m_pipeOpener),
                                                              std::move(options.onRouteSettled));
        m_fallback = fallback.get();
        transport = std::move(fallback);
    }
    m_shared->client = std::make_shared<CoreHttpClient>(std::move(transport), std::move(clientOptions));
}

ControlRoute MihomoController::route() const
{
    return m_fallback ? m_fallback->route() : ControlRoute::tcp;
}

std::optional<ByteStreamOpener> MihomoController::pipeOpenerIfSettled() const
{
    if (route() == ControlRoute::pipe)
        return m_pipeOpener;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> MihomoController::getVersion(std::optional<std::chrono::milliseconds> limit)
{
    const auto shared = m_shared;
    try {
        HttpCallOptions options;
        options.receiveTimeout = kVersionReceiveTimeout;
        if (limit)
            options.deadline = std::max(*limit, std::chrono::milliseconds(1));
        const HttpResponse response = co_await shared->client->get(QStringLiteral("/version"), std::move(options));
        shared->lastProbeError.reset();
        const auto json = response.json();
        if (!json || !json->is_object() || !json->contains("version"))
            co_return std::nullopt;
        const Json& version = (*json)["version"];
        if (version.is_string())
            co_return QString::fromStdString(version.get<std::string>());
        if (version.is_null())
            co_return std::nullopt;
        co_return QString::fromStdString(version.dump());
    } catch (...) {
        // The call's own limit running out reads as a receive time-out.
        shared->lastProbeError = classifyProbeError(std::current_exception());
    }
    co_return std::nullopt;
}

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
    try {
        const HttpResponse response = co_await client->get(QStringLiteral("/configs"));
        auto json = response.json();
        if (json && json->is_object())
            co_return json;
    } catch (...) { }
    co_return std::nullopt;
}

QCoro::Task<bool> MihomoController::statusOnly(std::shared_ptr<CoreHttpClient> client, QString method, QString target)
{
    try {
        const HttpResponse response = co_await client->send(std::move(method), std::move(target));
        co_return response.status == 200 || response.status == 204;
    } catch (...) { }
    co_return false;
}

QCoro::Task<bool> MihomoController::closeConnections()
{
    return statusOnly(m_shared->client, QStringLiteral("DELETE"), QStringLiteral("/connections"));
}

QCoro::Task<bool> MihomoController::flushDnsCache()
{
    return statusOnly(m_shared->client, QStringLiteral("POST"), QStringLiteral("/cache/dns/flush"));
}

QCoro::Task<int> MihomoController::refreshProviderHealthChecks()
{
    const auto client = m_shared->client;
    int count = 0;
    try {
        const HttpResponse response = co_await client->get(QStringLiteral("/providers/proxies"));
        const auto json = response.json();
        if (!json || !json->is_object() || !json->contains("providers") || !(*json)["providers"].is_object())
            co_return 0;
        for (const auto& [key, value] : (*json)["providers"].items()) {
            Q_UNUSED(value);
            try {
                co_await client->get(core_paths::providerHealthCheck(QString::fromStdString(key)));
                ++count;
            } catch (...) {
                // One failed check is skipped; the others still count.
            }
        }
    } catch (...) {
        co_return 0;
    }
    co_return count;
}

void MihomoController::close()
{
    m_shared->client->close(true);
}

} // namespace kestivo
