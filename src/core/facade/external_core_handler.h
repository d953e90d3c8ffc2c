#pragma once

// The desktop core handler: owns the running core and the state that has to
// outlive any one core process (mode, group selections, the IPv6 wish, the
// tun section, the connected flag), puts that state back onto every new or
// relaunched core, and answers failures with values. Everything runs on the
// UI thread.

#include "common/async/latest_wins_serializer.h"
#include "common/json.h"
#include "common/required.h"
#include "core/facade/traffic_baseline.h"
#include "core/mihomo/cancel_signal.h"
#include "core/mihomo/core_error.h"
#include "core/mihomo/core_service.h"
#include "core/mihomo/core_stream_subscriptions.h"
#include "core/mihomo/desktop_mihomo_process.h"
#include "models/core_records.h"
#include "pipeline/core_acceptance.h"

#include <QDateTime>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class HelperClient;

/// What the handler needs of the application controller and the VPN
/// lifecycle, handed in whole once the controller exists; without a
/// controller the client counts as not connected and the requests to it are
/// skipped.
struct CoreHandlerHooks {
    /// The VPN lifecycle holds a start time.
    Required<bool()> isConnected;
    /// AppController.updateStatus(false).
    Required<QCoro::Task<>()> disconnect;
    /// AppController.updateGroupsDebounce.
    Required<void()> refreshGroups;
    /// Whether a launch ended in the TUN fallback: true when the helper could
    /// not serve a TUN launch and the user's core then started without TUN,
    /// false when a launch started as asked or the fallback failed too.
    Required<void(bool)> tunFallback;
};

struct CoreHandlerOptions {
    /// Empty: the core beside the executable.
    QString corePath;
    /// Empty: the application home directory.
    QString homeDir;
    /// Null: the process-wide helper client.
    HelperClient* helper = nullptr;
    /// Null: a global-unicast IPv6 address on some interface.
    std::function<QCoro::Task<bool>()> hasUsableIpv6;
    CoreService::Options service;
    DesktopMihomoProcess::Timing process;
    std::chrono::milliseconds deadWatchdog { 10000 };
    std::chrono::milliseconds deadRearm { 5000 };
    std::chrono::milliseconds reconcileInterval { 3000 };
    std::chrono::milliseconds orphanGrace { 2000 };
    /// Empty: the wall clock. Decides the self-heal and GLOBAL rescue windows.
    std::function<QDateTime()> clock;
    /// Empty: "assets" beside the executable; geo data is copied from its
    /// "data" folder.
    QString assetsDir;
};

class ExternalCoreHandler : public QObject, public std::enable_shared_from_this<ExternalCoreHandler> {
    Q_OBJECT
public:
    explicit ExternalCoreHandler(CoreHandlerOptions options = {});
    ~ExternalCoreHandler() override;

    void setHooks(CoreHandlerHooks hooks) { m_hooks = std::move(hooks); }
    /// The controller went: the client counts as not connected again.
    void clearHooks() { m_hooks.reset(); }
    CoreHandlerOptions& options() { return m_options; }

    // Lifecycle and setup.
    QCoro::Task<bool> init();
    QCoro::Task<> initGeo();
    /// Nothing when the core took the setup (or had nothing to run).
    QCoro::Task<std::optional<CoreError>> setupConfig(SetupParams params);
    void invalidateAppliedConfig() { m_appliedFingerprint.reset(); }
    QCoro::Task<bool> shutdown();
    bool isInit() const { return running(); }

    // Runtime changes.
    /// Nothing when the patch was taken or no core runs.
    QCoro::Task<std::optional<CoreError>> updateConfig(UpdateParams params);
    QCoro::Task<> reapplyIpv6();
    /// Nothing when the core took the pick or no core runs; either way the
    /// pick is what a relaunched core is given.
    QCoro::Task<std::optional<CoreError>> changeProxy(ChangeProxyParams params);
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    bool canHotToggleTun() const { return m_viaHelper && running(); }
    bool tunActive() const { return m_tunRequested; }
    QCoro::Task<bool> coreAlive();
    /// Whether the running core listens on its mixed port (another program
    /// may hold it); none when no core runs or it does not say.
    QCoro::Task<std::optional<bool>> mixedPortBound();

    // Queries and maintenance: JSON text or neutral values, never errors.
    QCoro::Task<Json> getProxies();
    /// The /proxies reply's body as it came; empty when there is none.
    QCoro::Task<QByteArray> getProxiesReply();
    QCoro::Task<QString> getExternalProviders();
    QCoro::Task<QString> getExternalProvider(QString name);
    QCoro::Task<int> refreshProviderHealthChecks();
    QString getTraffic() const;
    QCoro::Task<QString> getTotalTraffic();
    void resetTraffic() { m_trafficBaseline.reset(); }
    QString getMemory() const;
    QCoro::Task<QString> getConnections();
    QCoro::Task<bool> closeConnection(QString id);
    QCoro::Task<bool> closeConnections();
    QCoro::Task<QString> getRules();
    QCoro::Task<QString> getDelay(QString url, QString name, int timeoutMs);
    QCoro::Task<QString> dnsQuery(QString name, QString type);
    QCoro::Task<bool> flushDnsCache();
    QCoro::Task<bool> flushFakeIp();
    QCoro::Task<std::optional<Json>> smartWeightsRaw(QString group);
    QCoro::Task<std::optional<QString>> coreDiagRaw();
    QCoro::Task<std::optional<QString>> updateGeoDatabases();
    void startLog();

    // Seen by tests and the facade.
    const std::shared_ptr<CoreService>& coreService() const { return m_coreService; }
    bool listening() const { return m_listening; }
    bool viaHelper() const { return m_viaHelper; }
    const std::optional<QString>& mode() const { return m_mode; }
    const OrderedMap<QString, QString>& selectedMap() const { return m_selectedMap; }
    const std::optional<QString>& appliedFingerprint() const { return m_appliedFingerprint; }
    const Json& tunBlock() const { return m_tunBlock; }
    QString runningConfigPath() const { return m_runningConfigPath.value_or(QString()); }
    QString corePath() const;
    QString homeDir() const;
    bool globalSeeded() const { return m_globalSeeded; }
    int setupRuns() const { return m_setupRuns; }
    /// The last setup was the bootstrap configuration (only the panel
    /// fallback node).
    bool bootstrapApplied() const { return m_bootstrapApplied; }
    /// The last setup carried nodes of a profile (not the bootstrap's).
    bool lastSetupHadNodes() const { return m_lastSetupHadNodes; }
    /// Work started by the handler that nobody waits for and that has not
    /// ended yet.
    int detachedInFlight() const { return m_detachedInFlight; }

    /// Called with every log line of the core.
    void maybeSelfHealTun(const QString& line);
    QDateTime now() const { return m_options.clock ? m_options.clock() : QDateTime::currentDateTime(); }
    /// The fingerprint of a request: document, IPv6 wish, TUN switch.
    static QString fingerprintOf(const SetupParams& params);
    static Json tunPatchToMap(const Json& value);
    static Json sanitizePatch(Json patch);
    static Json mergeTunForPersist(const Json& fileTun, const Json& tunBlock, bool enable);
    /// {key: value}; built outside coroutine frames, where brace lists of
    /// string literals miscompile.
    static Json keyed(const char* key, Json value);
    static Json pair(const char* keyA, Json a, const char* keyB, Json b);

private:
    friend class ExternalCoreHandlerTestPeer;

    /// A setup request whose document every holder shares and none changes:
    /// the launch path never copies the document.
    struct SharedSetup {
        std::shared_ptr<const Json> config;
        OrderedMap<QString, QString> selectedMap;
        std::optional<bool> ipv6Intent;
    };
    static QString fingerprintOf(const SharedSetup& setup, const Json& overrides);
    /// Takes the request's document over without copying it.
    static SharedSetup share(SetupParams params);

    bool running() const;
    /// Starts work nobody waits for; the handler lives until it ends.
    void detach(QCoro::Task<> task);
    QCoro::Task<> counted(QCoro::Task<> task);
    QCoro::Task<> logHealthChecks();
    /// Runs the step and sets *done when it ends in any way.
    QCoro::Task<> healthChecksThenMark(std::shared_ptr<bool> done);
    QCoro::Task<> seedingThenMark(std::shared_ptr<bool> done);
    /// The running core's controller; throws without one.
    std::shared_ptr<MihomoController> coreController() const;
    std::shared_ptr<CoreHttpClient> api() const;
    HelperClient& helper() const;
    std::shared_ptr<CoreService> makeService(bool viaHelper);
    QCoro::Task<std::optional<CoreError>> dropShutDownLaunch(std::shared_ptr<CoreService> service);
    QCoro::Task<bool> startService(const std::shared_ptr<CoreService>& service, const SharedSetup& setup, bool tunNow);

    QCoro::Task<std::optional<CoreError>> setupBody(SetupParams params);
    /// Ends once no setup is running or waiting.
    QCoro::Task<> setupSettled();
    QCoro::Task<std::optional<CoreError>> applyUnchangedConfig(SharedSetup setup);
    QCoro::Task<std::optional<CoreError>> setupConfigInner(SharedSetup setup);
    /// The setup with its document written as the core in use reads it; the
    /// same setup when that core takes it as it is.
    QCoro::Task<SharedSetup> fittedToCore(SharedSetup setup) const;
    QCoro::Task<std::optional<CoreError>> setupFailed(std::shared_ptr<CoreService> service, bool tunWanted);
    QCoro::Task<std::optional<CoreError>> setupSucceeded(std::shared_ptr<CoreService> service, SharedSetup setup,
                                                         bool tunNow);

    // Supervision.
    QCoro::Task<> stopCore();
    QCoro::Task<> killOrphanCores();
    quint16 findFreePort();
    void armCoreDeadTimer(std::weak_ptr<CoreService> service, std::chrono::milliseconds delay);
    QCoro::Task<> onDeadTimer(std::weak_ptr<CoreService> service);
    void onServiceState(MihomoState state);
    QCoro::Task<> replayAfterRelaunch();
    void subscribeStreams();

    // Runtime configuration.
    /// The keys of the patch the core did not take (MihomoController::patchConfigs).
    QCoro::Task<QStringList> patchConfigs(Json body);
    QCoro::Task<> sendPatch(Json patch);
    void syncAppliedAfterHotPatch(const std::optional<QString>& mode, std::optional<bool> tunEnable,
                                  std::optional<bool> ipv6, std::optional<bool> ipv6Intent);
    QCoro::Task<> serializeRunningConfigWrite(std::function<void()> write);
    QCoro::Task<> persistRuntimeKeys(Json keys);
    QCoro::Task<> persistTunEnable(bool enable);
    /// Turns TUN off in the running core and its file; when that fails, logs
    /// failureLine with the reason and stops the core. True: stopped.
    QCoro::Task<bool> turnTunOffElseStopCore(QString failureLine);
    QCoro::Task<bool> reloadFullConfig();
    QCoro::Task<bool> effectiveIpv6();
    Json tunBlockWith(bool enable) const;

    // Selections and GLOBAL.
    bool isGlobalMode() const;
    QCoro::Task<> replaySelected();
    QCoro::Task<> retrySelectedLater(std::weak_ptr<CoreService> service, QStringList pending);
    QCoro::Task<> seedGlobalIfNeeded();
    QCoro::Task<> ensureGlobalSeeded();
    QCoro::Task<> seedGlobalForFlow();
    QCoro::Task<> verifyGlobalOrReseed();
    QCoro::Task<> reapplyMode();
    void resetGlobalSeed();
    void refreshGroupsUi();
    QCoro::Task<std::optional<Json>> fetchProxies();

    // TUN.
    void startTunReconcile();
    void stopTunReconcile();
    QCoro::Task<> reconcilePass();
    QCoro::Task<> enforceTunOffIfDisconnected();
    QCoro::Task<> selfHealReload();
    QCoro::Task<> disconnectQuietly(QString failureLine);

    CoreHandlerOptions m_options;
    // None before the controller hands its hooks in, and after it went.
    std::optional<CoreHandlerHooks> m_hooks;

    std::shared_ptr<CoreService> m_coreService;
    quint16 m_controllerPort = 0;
    bool m_tunRequested = false;
    bool m_viaHelper = false;
    bool m_listening = false;
    bool m_tunLive = false;
    int m_listenGeneration = 0;
    Json m_tunBlock = Json::object();
    /// What the core binary of the last setup refuses of the client's extras.
    CoreAcceptance m_coreAcceptance;
    /// Ends the probe of what the core accepts that a setup may be waiting
    /// for.
    CancelSignal m_probeCancel;
    QMetaObject::Connection m_stateSub;
    MihomoState m_previousState = MihomoState::idle;
    OrderedMap<QString, QString> m_selectedMap;
    std::optional<QString> m_mode;
    std::optional<QString> m_pendingMode;
    std::optional<QString> m_runningConfigPath;
    std::optional<bool> m_ipv6Intent;
    LatestWinsSerializer<SetupParams, std::optional<CoreError>> m_setupSerializer;
    /// Completed when the setups in a row have all ended.
    std::shared_ptr<Completer<bool>> m_setupIdle;
    std::optional<QString> m_appliedFingerprint;
    /// The setup the running core was made from; the hot patches since then
    /// are the top-level keys of m_appliedOverrides, laid over its document.
    /// Its document is read again only after a hot patch: from the service's
    /// packed copy, or from one of its own when the launch was fitted to the
    /// core and so differs from the request.
    struct AppliedSetup {
        std::optional<PackedJson> ownDocument;
        std::optional<bool> ipv6Intent;
    };
    std::optional<AppliedSetup> m_applied;
    bool m_launchWasFitted = false;
    Json m_appliedOverrides = Json::object();
    std::shared_ptr<Completer<bool>> m_configWriteChain;
    std::optional<QDateTime> m_crashedSince;
    int m_setupRuns = 0;
    bool m_bootstrapApplied = false;
    bool m_lastSetupHadNodes = false;
    // A shutdown also ends a launch still in flight; the setup that started
    // it then drops its core instead of keeping it past the exit.
    std::shared_ptr<CoreService> m_startingService;
    int m_shutdowns = 0;
    int m_detachedInFlight = 0;

    // GLOBAL seeding.
    bool m_globalSeeded = false;
    std::shared_ptr<Completer<bool>> m_seeding;
    int m_seedGeneration = 0;

    // TUN reconcile and self-heal.
    QTimer m_reconcileTimer;
    bool m_reconcileBusy = false;
    std::optional<QDateTime> m_lastGlobalRescue;
    std::optional<QDateTime> m_lastSelfHeal;
    int m_selfHealCount = 0;

    QTimer m_deadTimer;
    std::weak_ptr<CoreService> m_deadTimerService;

    // Streams and the traffic baseline.
    std::unique_ptr<CoreStreamSubscriptions> m_streams;
    bool m_logForwarding = false;
    TrafficBaseline m_trafficBaseline;
    std::shared_ptr<Completer<std::optional<QString>>> m_geoUpdate;
};

} // namespace kestivo
