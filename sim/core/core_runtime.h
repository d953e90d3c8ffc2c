#pragma once

#include "behaviours.h"
#include "config_document.h"
#include "connection_tracker.h"
#include "delay_prober.h"
#include "dns_resolver.h"
#include "mixed_session.h"
#include "proxy_providers.h"
#include "proxy_registry.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace kestivo::zuvicore {

class ControllerServer;
class ControllerRouter;
class MixedInbound;
class StreamHub;

/// The running core: its configuration, outbounds, inbounds, controller and
/// streams.
class CoreRuntime : public QObject, public OutboundRouter {
    Q_OBJECT
public:
    static constexpr const char* version = "zuvi-sim-1.0.0";
    static constexpr const char* defaultTestUrl = "https://www.gstatic.com/generate_204";
    static constexpr int defaultDelayTimeoutMs = 5000;

    CoreRuntime(const QString& home, const QString& configPath, Behaviours behaviours, QObject* parent = nullptr);
    ~CoreRuntime() override;

    /// Starts the controller and the inbounds of the document. Listen
    /// failures are logged and leave the core running without that listener.
    void start(const ConfigDocument& document);
    void shutdown();

    QString home() const { return home_; }
    QString configPath() const { return configPath_; }
    QString secret() const { return secret_; }
    Behaviours& behaviours() { return behaviours_; }
    ProxyRegistry& registry() { return registry_; }
    const ProxyProviders& providers() const { return *providers_; }
    ConnectionTracker& tracker() { return tracker_; }
    DnsResolver& resolver() { return resolver_; }
    const Json& rules() const { return rules_; }
    const Json& proxiesConfig() const { return proxiesConfig_; }
    const Json& groupsConfig() const { return groupsConfig_; }
    ConfigDocument::Dialect dialect() const
    {
        return behaviours_.upstream ? ConfigDocument::Dialect::upstream : ConfigDocument::Dialect::own;
    }

    /// The reply of GET /configs.
    Json configsJson() const;
    /// Applies a PATCH /configs body; an error text for a value the core
    /// refuses (nothing is applied then).
    QString patch(const Json& changes);
    /// Replaces the whole configuration (PUT /configs).
    void reload(const ConfigDocument& document);

    using DelayCallback = std::function<void(DelayProber::Outcome outcome, int delayMs)>;
    /// Tests the delay of an outbound through the members it resolves to,
    /// and records it.
    void testDelay(const QString& name, const QString& url, int timeoutMs, QObject* context, DelayCallback callback);
    /// Tests several outbounds at once; done gets name -> delay of those
    /// that answered.
    void testMany(const QStringList& names, const QString& url, int timeoutMs, QObject* context,
                  std::function<void(const QList<QPair<QString, int>>&)> done);

    QString diagnostics() const;

    RouteDecision route(const QString& host, const QHostAddress& address, quint16 port,
                        const QString& forcedProxy) override;

private:
    void applyDocument(const ConfigDocument& document);
    void bindInbounds();
    void closeInbounds();
    MixedInbound* bindInbound(const InboundSettings& settings, const QString& listen, int port,
                              const QString& failurePrefix, bool honourFailBind);
    QHostAddress inboundAddress() const;
    void applyTun();
    void armHealthChecks();

    QString home_;
    QString configPath_;
    Behaviours behaviours_;
    QString secret_;
    Json runtime_ = Json::object(); // the hot-patchable settings
    Json rules_ = Json::array();
    Json authentication_ = Json::array();
    Json skipAuth_ = Json::array();
    Json listeners_ = Json::array();
    Json proxiesConfig_ = Json::array();
    Json groupsConfig_ = Json::array();
    ConnectionTracker tracker_;
    DnsResolver resolver_;
    DelayProber prober_;
    std::unique_ptr<ProxyProviders> providers_;
    ProxyRegistry registry_;
    StreamHub* hub_ = nullptr;
    ControllerRouter* router_ = nullptr;
    ControllerServer* controller_ = nullptr;
    QList<QPointer<MixedInbound>> inbounds_;
    int boundMixedPort_ = 0;
    QStringList controllerListeners_;
    QList<QTimer*> healthTimers_;
    QElapsedTimer uptime_;
};

} // namespace kestivo::zuvicore
