#pragma once

// The application controller: the one place that connects and disconnects,
// applies profiles and sets the core up, and starts the application up. It
// is a thin front over parts that each own one job: the serial connect and
// disconnect chain (StatusController), the core configuration set-up
// (CoreConfigApplier), the bootstrap core (BootstrapCore), profile applies
// (ProfileApplier) and the lifecycle ticks (ConnectionTicks).

#include "app/connect/bootstrap_core.h"
#include "app/connect/connection_ticks.h"
#include "app/connect/core_config_applier.h"
#include "app/connect/status_controller.h"
#include "app/connect/tun_authorizer.h"
#include "app/connectivity/network_change_actions.h"
#include "app/connectivity/wake_reverifier.h"
#include "app/controller/controller_desktop.h"
#include "app/controller/controller_services.h"
#include "app/controller/proxy_changes.h"
#include "app/controller/update_resume.h"
#include "app/exit/window_actions.h"
#include "app/nodes/groups_refresher.h"
#include "app/profiles/profile_applier.h"
#include "app/profiles/profile_imports.h"
#include "app/profiles/profile_update_port.h"
#include "app/profiles/profile_updater.h"
#include "common/async/completer.h"
#include "common/async/debouncer.h"
#include "common/async/owner_token.h"
#include "common/async/unhandled_error.h"
#include "models/view_states.h"
#include "state/app_controller_port.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace kestivo {

class ClashSetupPipeline;
class CrashReporter;
class GlobalState;
class HolderContainer;
class MihomoCore;
class Preferences;
class TrafficStats;
class VpnLifecycleService;

struct AppControllerDeps {
    AppControllerDeps(HolderContainer& holders, GlobalState& global, MihomoCore& core, ClashSetupPipeline& pipeline,
                      VpnLifecycleService& lifecycle, TrafficStats& trafficStats, Preferences& preferences,
                      ControllerServices services)
        : holders(holders)
        , global(global)
        , core(core)
        , pipeline(pipeline)
        , lifecycle(lifecycle)
        , trafficStats(trafficStats)
        , preferences(preferences)
        , services(std::move(services))
    { }

    HolderContainer& holders;
    GlobalState& global;
    MihomoCore& core;
    ClashSetupPipeline& pipeline;
    VpnLifecycleService& lifecycle;
    TrafficStats& trafficStats;
    Preferences& preferences;
    ControllerServices services;
    ControllerDesktop desktop;
    /// Downloads and stores a profile's subscription.
    // optional: a direct download when null (tests give a stand-in panel's)
    std::shared_ptr<ProfileUpdatePort> profileUpdate;
    /// Where issue and error reports go.
    // optional: the process-wide reporter when null (tests give one posting to a loopback ingest)
    CrashReporter* reporter = nullptr;
    /// The connect watchdog and the box of the stop on a failed connect.
    std::chrono::milliseconds connectWatchdog { 60000 };
    std::chrono::milliseconds failureStopBox { 8000 };
    /// Waits between the attempts of the automatic re-import (5 s, 15 s).
    std::chrono::milliseconds reimportFirstWait { 5000 };
    std::chrono::milliseconds reimportSecondWait { 15000 };
    /// Local time now.
    // optional: the wall clock when empty (tests set the time)
    std::function<QDateTime()> now;
    /// The running version, "+" and the build number; empty: from the
    /// global package information.
    QString version;
};

class AppController : public AppControllerPort {
public:
    explicit AppController(AppControllerDeps deps);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    /// Start-up: the core, a silent profile apply and the bootstrap core,
    /// then the connection state (resume after update, automatic start),
    /// then the optional steps; ends with the Init holder true.
    QCoro::Task<> init();

    // Connect and disconnect.
    QCoro::Task<> updateStatus(bool isStart, bool userInitiated = true)
    {
        return m_status.updateStatus(isStart, userInitiated);
    }
    /// Tray and hotkey toggle.
    void updateStart();

    // Core configuration.
    QCoro::Task<std::optional<ProxyChainApplyResult>> setupClashConfig() { return m_coreConfig.setupClashConfig(); }
    void setupClashConfigDebounce() override { m_coreConfig.setupClashConfigDebounce(); }
    QCoro::Task<> ensureBootstrapCore() { return m_bootstrap.ensureBootstrapCore(); }
    void holdBootstrapCore(bool hold) { m_bootstrap.holdBootstrapCore(hold); }

    // Profiles.
    QCoro::Task<> applyProfile(bool silence) { return m_profiles.applyProfile(silence); }
    QCoro::Task<> applyProfileInBackground(bool silence) { return m_profiles.applyProfileInBackground(silence); }
    void applyProfileDebounce(bool silence = false) { m_profiles.applyProfileDebounce(silence); }
    void setProfile(const Profile& profile);
    void setImportingProfile(bool importing) { m_profiles.setImportingProfile(importing); }
    /// Set while a subscription import adds and applies its profile: the
    /// reaction to a new current profile and the automatic re-import stand
    /// aside, the import handles both itself.
    bool importInProgress() const { return m_profiles.importingProfile(); }
    void setImportInProgress(bool importing) { m_profiles.setImportingProfile(importing); }

    // Ticks.
    void updateRunTime() { m_ticks.updateRunTime(); }
    QCoro::Task<> updateTraffic() { return m_ticks.updateTraffic(); }

    // Accessors and small actions.
    QString getRealTestUrl(const std::optional<QString>& url) const;
    ProxyCardState getProxyCardState(const QString& name) const;
    std::optional<QString> getSelectedProxyName(const QString& groupName) const;
    int getProxiesColumns() const;
    QList<Group> getCurrentGroups() const;
    int addSortNum();
    void addCheckIpNumDebounce();
    void addLog(const Log& log);
    void updateViewSize(const ViewSize& size);
    void backBlock();
    void unBackBlock();

    // Exit, window and tray.
    /// Saves, gives the system proxy back, stops the cores, closes the window.
    /// Runs once: a request while it runs (a second termination signal, the
    /// tray's exit) ends with the running one, a later one does nothing.
    QCoro::Task<> handleExit();
    QCoro::Task<> handleBackOrExit() { return m_windowActions.handleBackOrExit(); }
    QCoro::Task<> hideWindow() { return m_windowActions.hideWindow(); }
    QCoro::Task<> updateVisible() { return m_windowActions.updateVisible(); }
    QCoro::Task<> updateTray() { return m_windowActions.updateTray(); }
    void updateSystemProxy() { m_windowActions.updateSystemProxy(); }
    void updateAutoLaunch() { m_windowActions.updateAutoLaunch(); }
    QCoro::Task<> offerHelperUpgradeIfNeeded() { return m_tun.offerHelperUpgradeIfNeeded(); }

    // TUN authorisation.
    /// The effective TUN switch for the wish (installs the helper service
    /// with the user's consent); also written to RealTunEnable.
    QCoro::Task<bool> requestAdmin(bool enable) { return m_tun.requestAdmin(enable); }
    void updateTun() { m_tun.updateTun(); }
    void resetTunAdminDenied() { m_tun.resetTunAdminDenied(); }
    QCoro::Task<bool> uninstallTunComponent() { return m_tun.uninstallTunComponent(); }

    // A changed environment.
    /// After a resume: a connected client's core is checked, refreshed or
    /// rebuilt.
    QCoro::Task<> reverifyCoreAfterWake(bool flushOnAlive = true) { return m_wake.reverifyCoreAfterWake(flushOnAlive); }
    /// The "connected but no speed" diagnosis; never fails.
    QCoro::Task<QString> runConnectivitySelfTest();
    void clearDelayCacheForNetworkChange() { m_networkChange.clearDelayCacheForNetworkChange(); }
    QCoro::Task<> updateLocalIp() { return m_networkChange.updateLocalIp(); }

    /// Packs the diagnostics archive and offers it to the save dialog; false
    /// when the dialog was cancelled.
    QCoro::Task<bool> exportLogs();

    // What the state layer asks.
    void savePreferences() override;
    void savePreferencesDebounce() override;
    QCoro::Task<> savePreferencesNow();
    void updateBrightness(std::optional<Brightness> brightness) override;
    void updateClashConfigDebounce() override;
    void handleChangeProfile() override;
    void setDelay(const Delay& delay) override;
    void updateGroupsDebounce() override;
    void showNotifier(const QString& text, ToastKind kind = ToastKind::info, bool passive = false) override;

    // Shared with the parts.
    HolderContainer& holders() const { return m_deps.holders; }
    GlobalState& global() const { return m_deps.global; }
    MihomoCore& core() const { return m_deps.core; }
    ClashSetupPipeline& pipeline() const { return m_deps.pipeline; }
    VpnLifecycleService& lifecycle() const { return m_deps.lifecycle; }
    const AppControllerDeps& deps() const { return m_deps; }
    const ControllerServices& services() const { return m_deps.services; }
    const ControllerDesktop& desktop() const { return m_deps.desktop; }
    QDateTime now() const { return m_deps.now ? m_deps.now() : QDateTime::currentDateTime(); }
    /// The same clock as milliseconds since the epoch, read each second by
    /// the run time: without the local time zone, whose look-up stats the
    /// zone file at every read.
    qint64 nowMs() const { return m_deps.now ? m_deps.now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }
    void log(const QString& text) const;
    void reportIssue(const QString& type, const QString& detail) const;
    std::optional<Profile> currentProfile() const;
    /// The body file's last-modified time in microseconds since the epoch;
    /// none when the file is missing.
    std::optional<qint64> profileLastModified(const Profile& profile) const;

    /// The controller's own debouncer: its pending runs end with it.
    Debouncer& debouncer() { return m_debouncer; }
    StatusController& status() { return m_status; }
    CoreConfigApplier& coreConfig() { return m_coreConfig; }
    BootstrapCore& bootstrap() { return m_bootstrap; }
    ProfileApplier& profiles() { return m_profiles; }
    TunAuthorizer& tun() { return m_tun; }
    ProfileUpdater& profileUpdater() { return m_profileUpdater; }
    GroupsRefresher& groups() { return m_groups; }
    ProxyChanges& proxyChanges() { return m_proxyChanges; }
    ProfileImports& profileImports() { return m_profileImports; }

private:
    QCoro::Task<> initCore();
    QCoro::Task<> initStatus();
    QCoro::Task<> initOptionalSteps();
    /// Update backups and bodies no profile names, left by a run that ended
    /// in its middle.
    void removeLeftoverProfileFiles();
    QCoro::Task<> handlerDisclaimer();
    QString runningVersion() const;
    void installCoreHooks();
    void fillOwnHooks();
    void installProfileHooks();
    std::shared_ptr<ProfileUpdatePort> makeProfileDownload() const;
    void onUnhandledError(std::exception_ptr error);
    CrashReporter& reporter() const;

    AppControllerDeps m_deps;
    Debouncer m_debouncer;
    UnhandledErrorHandler m_previousErrorHandler;
    bool m_errorHandlerInstalled = false;
    StatusController m_status;
    CoreConfigApplier m_coreConfig;
    BootstrapCore m_bootstrap;
    ProfileApplier m_profiles;
    std::shared_ptr<ProfileUpdatePort> m_profileDownload;
    ProfileUpdater m_profileUpdater;
    GroupsRefresher m_groups;
    ProxyChanges m_proxyChanges;
    ProfileImports m_profileImports;
    ConnectionTicks m_ticks;
    WindowActions m_windowActions;
    WakeReverifier m_wake;
    NetworkChangeActions m_networkChange;
    TunAuthorizer m_tun;
    /// Set once the exit started; complete once it ended.
    std::shared_ptr<Completer<bool>> m_exit;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
