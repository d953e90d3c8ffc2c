#pragma once

// The REST client of one running core. One controller lives as long as one
// launch: it reaches the core over loopback TCP (or only a Unix-domain socket
// when given one) and, with the launch's private socket, falls back to it as
// the fallback adapter decides. Control requests never use a proxy and carry
// the launch secret as a bearer token.

#include "common/json.h"
#include "core/mihomo/byte_stream.h"
#include "core/mihomo/control_route.h"
#include "core/mihomo/core_http_client.h"
#include "core/mihomo/fallback_http_adapter.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestivo {

class MihomoController {
public:
    struct Options {
        QString secret;
        /// The launch's private socket; with it the fallback adapter is used.
        QString pipePath;
        FallbackHttpAdapter::RouteSettled onRouteSettled;
    };

    MihomoController(QString host, quint16 port, std::optional<QString> localSocketPath = std::nullopt,
                     Options options = {});

    /// The configured client, for the handler's own operations. Callers keep
    /// the pointer across their awaits, so a closed controller's requests end
    /// safely.
    std::shared_ptr<CoreHttpClient> client() const { return m_shared->client; }

    /// The fallback adapter's route; tcp without one.
    ControlRoute route() const;
    /// The socket opener once the route has settled on it, else absent.
    std::optional<ByteStreamOpener> pipeOpenerIfSettled() const;
    const FallbackHttpAdapter* fallbackAdapter() const { return m_fallback; }
    const std::optional<QString>& pipePath() const { return m_pipePath; }
    /// The loopback TCP port the controller talks to; absent when every
    /// request goes over a local socket.
    std::optional<quint16> tcpPort() const { return m_tcpPort; }
    /// The class of the last failed getVersion; cleared by a successful one.
    const std::optional<QString>& lastProbeError() const { return m_shared->lastProbeError; }

    /// GET /version with a 1 s receive time-out; absent on any failure.
    /// limit, when given, bounds the whole call (connecting included).
    QCoro::Task<std::optional<QString>> getVersion(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    /// A short class text of a failed probe.
    static QString classifyProbeError(std::exception_ptr error);
    /// True for status 200 or 204; errors reach the caller.
    QCoro::Task<bool> changeProxy(QString group, QString name);
    /// The reply object; absent when it is not an object or on any error.
    QCoro::Task<std::optional<Json>> getConfigs();
    /// PATCH /configs; errors (a 400 for a body the core refuses, which then
    /// applied nothing) reach the caller. Some cores drop a few keys from a
    /// patch without a word and still answer 204: a patch holding any of them
    /// is read back, and the answer names those the core did not take (or
    /// whose value could not be read back).
    QCoro::Task<QStringList> patchConfigs(Json patch);
    QCoro::Task<bool> closeConnections();
    /// True also when the core has no such route: nothing failed.
    QCoro::Task<bool> flushDnsCache();
    /// The providers of the profile, by name. The core's own pseudo-providers
    /// ("default" with every node, and a "Compatible" one per group) are left
    /// out, so that nothing shows or checks them. Errors reach the caller.
    QCoro::Task<Json> getProviders();
    /// The number of providers whose health check was started.
    QCoro::Task<int> refreshProviderHealthChecks();
    /// A request to a route that not every core has (the DNS cache flush,
    /// smart weights, diagnostics). Absent when the core answered it 404 in
    /// this run: that is logged once and the route is not asked again while
    /// this core runs. Other errors reach the caller.
    QCoro::Task<std::optional<HttpResponse>> sendIfOffered(QString method, QString target,
                                                           HttpCallOptions options = {});
    /// Closes with force: TCP requests in flight end with an error.
    void close();

private:
    // Requests in flight keep this alive: the controller may be replaced by
    // the next launch while they are still waiting.
    struct Shared {
        std::shared_ptr<CoreHttpClient> client;
        std::optional<QString> lastProbeError;
        /// "METHOD target" of the routes this core answered 404.
        QSet<QString> absentRoutes;
    };

    static QCoro::Task<bool> statusOnly(std::shared_ptr<CoreHttpClient> client, QString method, QString target);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::optional<QString> m_pipePath;
    std::optional<quint16> m_tcpPort;
    FallbackHttpAdapter* m_fallback = nullptr;
    std::optional<ByteStreamOpener> m_pipeOpener;
};

} // namespace kestivo
