#pragma once

// The one object through which the client talks to the proxy core. It holds
// the desktop core handler and forwards to it; for queries it turns the
// handler's JSON text into records. Failures come back as values: a request
// the core did not take answers its CoreError, one it took nothing.

#include "core/facade/external_core_handler.h"
#include "models/connection.h"
#include "models/core_records.h"
#include "models/group.h"
#include "models/traffic.h"

#include <QList>

#include <memory>
#include <optional>

namespace kestivo {

/// One entry of the core's rule list.
struct ClashRule {
    QString type;
    QString proxy;
    static ClashRule fromMap(const Json& map);
};

struct DnsAnswer {
    /// 0 to 65535; 0 when the answer carried no usable type.
    int type = 0;
    QString data;
    /// Seconds, 0 to 2^32 - 1 as on the wire.
    qint64 ttl = 0;
};

struct DnsQueryResult {
    QList<DnsAnswer> answers;
    std::optional<QString> message;
};

class MihomoCore {
public:
    static MihomoCore& instance();
    /// A facade of its own (tests); the application uses instance().
    explicit MihomoCore(CoreHandlerOptions options = {});

    ExternalCoreHandler& clashInterface() { return *m_handler; }

    QCoro::Task<bool> preload();
    QCoro::Task<bool> init();
    QCoro::Task<bool> setState(CoreState state);
    QCoro::Task<std::optional<CoreError>> setupConfig(SetupParams params);
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    bool isInit() const { return m_handler->isInit(); }
    /// The last setup was the bootstrap configuration.
    bool bootstrapApplied() const { return m_handler->bootstrapApplied(); }
    /// The last setup carried nodes of a profile.
    bool lastSetupHadNodes() const { return m_handler->lastSetupHadNodes(); }
    void invalidateAppliedConfig() { m_handler->invalidateAppliedConfig(); }
    QCoro::Task<> shutdown();
    QCoro::Task<> destroy();
    QString validateConfig(const QString& content) const;
    QCoro::Task<std::optional<CoreError>> updateConfig(UpdateParams params);
    QCoro::Task<> reapplyIpv6();
    QCoro::Task<std::optional<CoreError>> changeProxy(ChangeProxyParams params);
    bool canHotToggleTun() const { return m_handler->canHotToggleTun(); }
    bool tunActive() const { return m_handler->tunActive(); }
    QCoro::Task<bool> coreAlive();
    /// Whether the running core listens on its mixed port; none when no core
    /// runs or it does not say.
    QCoro::Task<std::optional<bool>> mixedPortBound();

    QCoro::Task<QList<Group>> getProxiesGroups();
    QCoro::Task<QList<ExternalProvider>> getExternalProviders();
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name);
    QCoro::Task<int> refreshProviderHealthChecks();
    Traffic getTraffic() const;
    QCoro::Task<Traffic> getTotalTraffic();
    void resetTraffic() { m_handler->resetTraffic(); }
    /// The core's latest memory sample in bytes, 0 when none.
    qint64 getMemory() const;
    QCoro::Task<std::optional<QList<Connection>>> tryGetConnections();
    QCoro::Task<QList<Connection>> getConnections();
    void closeConnection(const QString& id);
    QCoro::Task<bool> closeConnections();
    QCoro::Task<QList<ClashRule>> getRules();
    QCoro::Task<Delay> getDelay(QString url, QString proxyName, int timeoutMs = 5000);
    QCoro::Task<DnsQueryResult> dnsQuery(QString name, QString type);
    QCoro::Task<bool> flushDnsCache();
    QCoro::Task<bool> flushFakeIp();
    QCoro::Task<std::optional<Json>> smartWeightsRaw(QString group);
    QCoro::Task<std::optional<QString>> coreDiagRaw();
    QCoro::Task<std::optional<QString>> updateGeoDatabases();
    void startLog() { m_handler->startLog(); }
    void requestGc() { }

    static DnsQueryResult dnsResultOf(const QString& text);
    /// The bytes in use of a memory sample ({"inuse": n} or a bare number);
    /// 0 for anything that is not a plausible byte count.
    static qint64 memoryOf(const QString& text);

private:
    std::shared_ptr<ExternalCoreHandler> m_handler;
};

/// The process-wide facade.
MihomoCore& mihomoCore();

} // namespace kestivo
