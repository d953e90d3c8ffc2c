#pragma once

// The one panel client: picks the panel domain to start from, assembles the
// transport settings, wires the client's endpoint failover to a fresh circuit
// breaker, initialises the client, and on every change of the remote
// configuration decides whether the client must be rebuilt (panel kind or API
// prefix changed) or can be patched in place (a new built-in fallback proxy).
// A build overtaken by an invalidation abandons itself before it initialises
// the client.

#include "account/services/endpoint_failover.h"
#include "account/services/panel_domain_state.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/http_config.h"
#include "common/async/completer.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestivo::account {

/// A build that a newer one replaced.
class SdkBuildSuperseded : public std::runtime_error {
public:
    SdkBuildSuperseded()
        : std::runtime_error("SDK 构建已被取代")
    { }
};

class BoardSdkProvider {
public:
    static constexpr int kDebounceMs = 500;
    /// How long a connection and a panel answer may take; tests shorten them.
    static inline int connectTimeoutSeconds = 10;
    static inline int receiveTimeoutSeconds = 30;

    static BoardSdkProvider& instance();

    /// Panel initialisation's state; a memory form by default.
    void setDomainState(std::shared_ptr<PanelDomainState> state);
    std::shared_ptr<PanelDomainState> domainState() const { return m_domainState; }
    /// Turns the application's User-Agent into the panel's; identity by
    /// default. A failure keeps the application's text.
    void setPanelUserAgent(std::function<QString(const QString&)> transform);

    /// The initialised client: joins the build in progress, starts one when
    /// there is none, or repeats the last build's failure until invalidated.
    QCoro::Task<boardsdk::BoardSDK*> read();
    /// Disposes the client gracefully and forgets the build; the next read
    /// builds afresh.
    void invalidate();
    bool hasBuild() const { return m_pending != nullptr; }
    /// Counts invalidations: readers that watch it read the client afresh.
    std::shared_ptr<reactive::Value<quint64>> invalidations() const { return m_invalidations; }

    /// Never fails: the transport defaults when anything is missing.
    QCoro::Task<boardsdk::HttpConfig> loadHttpConfig();
    /// Panel kind and API prefix joined by U+0001; "" without them.
    static QString sdkConfigFingerprint();
    /// For log lines: the node types of the API proxy node text.
    static QString extractType(const QString& yaml);

private:
    struct Build;

    BoardSdkProvider();
    QCoro::Task<> build(std::shared_ptr<Build> state, std::shared_ptr<Completer<boardsdk::BoardSDK*>> done);
    QCoro::Task<boardsdk::BoardSDK*> runBuild(std::shared_ptr<Build> state);
    void bailIfSuperseded(const Build& state) const;
    bool isCurrent(const Build& state) const;
    void onConfigChanged(std::shared_ptr<Build> state);
    QCoro::Task<> handleConfigChange(std::shared_ptr<Build> state);
    QCoro::Task<> handleInboundPortChange(std::shared_ptr<Build> state);
    QCoro::Task<std::optional<QString>> nextUrl(std::shared_ptr<Build> state);
    void endpointHealthy(const std::shared_ptr<Build>& state, const QString& url);

    std::shared_ptr<PanelDomainState> m_domainState;
    std::function<QString(const QString&)> m_panelUserAgent;
    std::shared_ptr<Build> m_current;
    std::shared_ptr<Completer<boardsdk::BoardSDK*>> m_pending;
    int m_generation = 0;
    std::shared_ptr<reactive::Source<quint64>> m_invalidations = reactive::Source<quint64>::make(0);
};

} // namespace kestivo::account
