/*
 * Ties the application's parts together: it owns the services for profiles, groups, status and
 * wake-up, and connects them through hooks that a caller may replace. The constructor fills the
 * hooks left empty, and init() then runs the start-up in order, from leftover files through core
 * and connection state to the optional steps. Most state lives in the holders, which the small
 * methods here read or change. Waits during start-up go through m_owner, so a flow whose
 * controller is gone ends instead of touching it. Work nobody waits for is detached, and frequent
 * requests go through the shared debouncer.
 */
#include "app/controller/app_controller.h"

#include "app/connect/core_config_applier.h"
#include "app/connect/vpn_lifecycle.h"
#include "app/connectivity/connectivity_self_test.h"
#include "app/controller/traffic_stats.h"
#include "app/diagnostics/log_exporter.h"
#include "app/exit/exit_sequence.h"
#include "app/profiles/profile_leftovers.h"
#include "app/profiles/subscription_profile_update.h"
#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "desktop/connection_guardian.h"
#include "desktop/helper_installer.h"
#include "l10n/app_localizations.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/holders/profiles.h"
#include "state/holders/proxy_selectors.h"
#include "state/holders/state_selectors.h"
#include "state/preferences.h"

#include <QFileInfo>
#include <QTimer>

namespace kestivo {

// The profile updater and the importer get a reference to the object behind m_profileDownload, so
// that member has to be initialized before both. The hooks are installed in the body, when the
// parts they call exist.
AppController::AppController(AppControllerDeps deps)
    : m_deps(std::move(deps))
    , m_status(*this)
    , m_coreConfig(*this)
    , m_bootstrap(*this)
    , m_profiles(*this)
    , m_profileDownload(m_deps.profileUpdate ? m_deps.profileUpdate : makeProfileDownload())
    , m_profileUpdater(*this, *m_profileDownload)
    , m_groups(*this)
    , m_proxyChanges(*this)
    , m_profileImports(*this, *m_profileDownload)
    , m_ticks(*this, m_deps.trafficStats)
    , m_windowActions(*this)
    , m_wake(*this)
    , m_networkChange(*this)
    , m_tun(*this)
{
    fillOwnHooks();
    m_deps.services.registerIpv6AutoEnable([this, watch = m_owner.watch()]() -> QCoro::Task<> {
        // The registered callback can be run after this controller is destroyed, so it checks the
        // watch before it touches a member.
        if (watch.gone())
            co_return;
        holders().get(patchClashConfigProvider).updateState([](const ClashConfig& patch) {
            return patch.copyWith([](ClashConfig& c) { c.ipv6 = true; });
        });
        // Saved at once and not debounced, so the task completes after the save has run.
        co_await savePreferencesNow();
    });
    installCoreHooks();
    installProfileHooks();
    // The lifecycle's start times follow this controller's clock unless it
    // was given one.
    VpnLifecycleService::Services lifecycleServices = lifecycle().services();
    if (!lifecycleServices.now)
        lifecycleServices.now = m_deps.now;
    lifecycle().setServices(std::move(lifecycleServices));
}

// The core's hooks capture this and must be removed before the members go.
AppController::~AppController()
{
    core().clashInterface().clearHooks();
    // Without the flag, a controller whose init() never ran would replace the present error
    // handler with an empty one.
    if (m_errorHandlerInstalled)
        setUnhandledErrorHandler(std::move(m_previousErrorHandler));
}

void AppController::fillOwnHooks()
{
    // The hooks this controller answers itself; members given already stay.
    ControllerServices& services = m_deps.services;
    if (!services.handleExit)
        services.handleExit = [this] { return handleExit(); };
    if (!services.updateTray)
        services.updateTray = [this] { return updateTray(); };
    if (!services.offerHelperUpgradeIfNeeded)
        services.offerHelperUpgradeIfNeeded = [this] { return offerHelperUpgradeIfNeeded(); };
    // Without an installer the hook stays as it was given, possibly empty.
    if (!services.checkIsAdmin && m_deps.desktop.installer) {
        HelperInstaller* installer = m_deps.desktop.installer;
        services.checkIsAdmin = [installer] { return installer->checkIsAdmin(); };
    }
}

// Runs the exit sequence once. The first caller does the work, and later callers wait on m_exit,
// which is not reset here, so a call after the end returns at once. An error reaches the first
// caller; the others just return.
QCoro::Task<> AppController::handleExit()
{
    if (m_exit) {
        // A second run would save, release and stop again under the first.
        auto running = m_exit;
        co_await running->future();
        co_return;
    }
    auto exit = Completer<bool>::create();
    // Stored before the first co_await, so that a call arriving during the sequence finds it.
    m_exit = exit;
    ExitSequence::Steps steps;
    steps.savePreferences = [this] {
        // This save covers a pending debounced one, which would otherwise
        // start a write while the process ends.
        m_debouncer.cancel(FunctionTag::savePreferences);
        return savePreferencesNow();
    };
    steps.proxyManager = desktop().proxyManager;
    steps.proxy = desktop().proxy;
    steps.marker = desktop().marker;
    steps.shutdownCore = [this] { return core().shutdown(); };
    // The step stays unset when there is no helper to ask.
    if (HelperClient* helper = desktop().helper)
        steps.stopCoreByHelper = [helper] { return helper->stopCoreByHelper(); };
    steps.closeWindow = desktop().closeWindow;
    ExitSequence sequence(std::move(steps));
    // The error is kept aside so that the guardian is stood down and the waiting callers are
    // released before it is thrown on.
    std::exception_ptr failure;
    try {
        co_await sequence.run();
    } catch (...) {
        failure = std::current_exception();
    }
    // The sequence gave the proxy back and stopped the core itself.
    if (ConnectionGuardian* guardian = desktop().guardian)
        guardian->standDown();
    // Has to happen on failure too, otherwise the callers waiting above would never continue.
    exit->complete(true);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QString> AppController::runConnectivitySelfTest()
{
    // The test object lives in this coroutine's frame. Returning run()'s task without awaiting it
    // would destroy the object while its steps still use it.
    ConnectivitySelfTest selfTest(*this);
    co_return co_await selfTest.run();
}

QCoro::Task<bool> AppController::exportLogs()
{
    LogExporter exporter(*this);
    co_return co_await exporter.exportLogs();
}

// Gives the core a way back into the controller: whether it is connected, how to disconnect, when
// to refresh the groups and when the tunnel falls back. The lambdas hold a bare this, which is why
// the destructor clears them.
void AppController::installCoreHooks()
{
    core().clashInterface().setHooks({
        .isConnected = [this] { return lifecycle().startTime().has_value(); },
        .disconnect = [this] { return updateStatus(false); },
        .refreshGroups = [this] { updateGroupsDebounce(); },
        .tunFallback = [this](bool active) { holders().get(tunFallbackProvider).onFallback(active); },
    });
}

// Called from the constructor's initializer list, so the lambdas just capture this and ask for the
// pipeline and the clock when they are used. The subscribeUrl function is copied at this point, so
// a replacement set in the services later is not seen by the download.
std::shared_ptr<ProfileUpdatePort> AppController::makeProfileDownload() const
{
    return std::make_shared<SubscriptionProfileUpdate>(SubscriptionProfileUpdate::Services {
        .profilePath = [this](const QString& id) { return pipeline().profilePath(id); },
        .panelSubscribeUrl = [known = m_deps.services.subscribeUrl]() -> QCoro::Task<QString> {
            co_return known().value_or(QString());
        },
        .now = [this] { return DateTime::fromQDateTime(now()); },
    });
}

// The profile members of the services are this controller's own parts;
// members given already stay.
void AppController::installProfileHooks()
{
    // Controller methods such as updateGroupsDebounce() go through these hooks, so a caller that
    // supplied its own function replaces the behaviour for them as well.
    auto& services = m_deps.services;
    if (!services.updateProfile)
        services.updateProfile = [this](Profile profile) { return m_profileUpdater.updateProfile(std::move(profile)); };
    if (!services.checkAndUpdate)
        services.checkAndUpdate = [this](Profile profile) { return m_profileUpdater.checkAndUpdate(std::move(profile)); };
    if (!services.autoUpdateProfiles)
        services.autoUpdateProfiles = [this] { return m_profileUpdater.autoUpdateProfiles(); };
    if (!services.updateGroups)
        services.updateGroups = [this] { return m_groups.updateGroups(); };
    if (!services.updateProviders)
        services.updateProviders = [this] { return m_groups.updateProviders(); };
    if (!services.updateGroupsDebounce)
        services.updateGroupsDebounce = [this] { m_groups.updateGroupsDebounce(); };
    if (!services.handleChangeProfile)
        services.handleChangeProfile = [this] { m_profileImports.handleChangeProfile(); };
    if (!services.updateClashConfigDebounce)
        services.updateClashConfigDebounce = [this] { m_proxyChanges.updateClashConfigDebounce(); };
    // Lets the groups part ask whether a proxy change is under way for a group; the answer comes
    // from the part that makes those changes.
    m_groups.setInFlightTest([this](const QString& group) { return m_proxyChanges.isProxyChangeInFlight(group); });
}

CrashReporter& AppController::reporter() const
{
    return m_deps.reporter ? *m_deps.reporter : CrashReporter::instance();
}

void AppController::log(const QString& text) const
{
    commonPrint().log(text);
}

void AppController::reportIssue(const QString& type, const QString& detail) const
{
    reporter().reportIssue(type, detail);
}

std::optional<Profile> AppController::currentProfile() const
{
    return global().config().currentProfile();
}

// Gives the time of the profile's file in microseconds since the epoch, or nothing when the file
// does not exist.
std::optional<qint64> AppController::profileLastModified(const Profile& profile) const
{
    const QFileInfo info(pipeline().profilePath(profile.id));
    if (!info.exists())
        return std::nullopt;
    // Qt returns milliseconds: 1700000000000 becomes 1700000000000000.
    return info.lastModified().toMSecsSinceEpoch() * 1000;
}

// A version given in the dependencies wins; otherwise version and build number are joined, so
// 1.2.3 and 45 give 1.2.3+45.
QString AppController::runningVersion() const
{
    if (!m_deps.version.isEmpty())
        return m_deps.version;
    const PackageInfo& info = global().packageInfo();
    return info.version + QLatin1Char('+') + info.buildNumber;
}

// Tells the local log first, then the boot diagnostics and the reporter last, so the error is on
// record before a later step can fail.
void AppController::onUnhandledError(std::exception_ptr error)
{
    const ReportedError reported = ReportedError::from(error);
    log(QStringLiteral("[unhandled] ") + reported.typeName + QStringLiteral(": ") + reported.value);
    try {
        services().bootDiagnosticsError(QStringLiteral("unhandled"), reported.value, QString());
    } catch (...) {
        // The error is in the log above and the report below; a failing boot log has nowhere else to be told.
    }
    // The reporter scrubs what it sends: raw texts go nowhere else.
    reporter().report(error);
}

// The steps run strictly one after another, and initProvider turns true at the end, once core and
// connection state are settled. The tray and some later jobs are detached and may still be running
// by then.
QCoro::Task<> AppController::init()
{
    // Installed once: a second init() would otherwise store this controller's own handler as the
    // previous one, and the destructor would restore a handler that points to a dead object.
    if (!m_errorHandlerInstalled) {
        m_previousErrorHandler
            = setUnhandledErrorHandler([this](std::exception_ptr error) { onUnhandledError(error); });
        m_errorHandlerInstalled = true;
    }
    if (services().updateTray)
        detachTask(services().updateTray());
    // Comes before the profile updates start, so the sweep cannot take a file they are just
    // writing for a leftover.
    removeLeftoverProfileFiles();
    co_await initCore();
    co_await initStatus();
    co_await initOptionalSteps();
    holders().get(initProvider).setValue(true);
}

void AppController::removeLeftoverProfileFiles()
{
    // The ids of the known profiles protect their files when unnamed ones are swept.
    QSet<QString> named;
    for (const Profile& profile : holders().get(profilesProvider).state())
        named.insert(profile.id);
    // Without a stored configuration (a first start, or one that did not
    // decode) the list names none of the bodies on disk; while one that was
    // kept aside lies there, it may still name them.
    const bool sweepUnnamed
        = global().bootstrap().configCameFromStore() && !m_deps.preferences.hasKeptAsideConfiguration();
    const ProfileLeftovers removed = removeProfileLeftovers(pipeline().profilesDir(), named, sweepUnnamed);
    // A start that found nothing to remove leaves no line in the log.
    if (removed.backups > 0 || removed.unfinishedWrites > 0 || removed.unnamedBodies > 0)
        log(QStringLiteral(
                "[init] 已清理上次中断留下的文件: 更新备份 %1 个, 未写完的临时文件 %2 个, 无对应配置的订阅 %3 个")
                .arg(removed.backups)
                .arg(removed.unfinishedWrites)
                .arg(removed.unnamedBodies));
}

// Steps the application can start without. The first failure skips the rest, is logged and
// reported, and init() goes on. The exception is a vanished owner, which is thrown on because the
// members may no longer be used.
QCoro::Task<> AppController::initOptionalSteps()
{
    std::exception_ptr failure;
    try {
        const AppSettingProps settings = global().config().appSetting;
        // Both settings are needed: silentLaunch without autoLaunch still shows the window.
        const bool silentStart = settings.autoLaunch && settings.silentLaunch;
        co_await carryFlow(m_owner, services().updateAutoLaunch(settings.autoLaunch));
        // Detached, so that slow downloads do not delay the window.
        if (services().autoUpdateProfiles)
            detachTask(services().autoUpdateProfiles());
        if (silentStart)
            co_await carryFlow(m_owner, services().hideWindow());
        else
            co_await carryFlow(m_owner, services().showWindow());
        // Waits for the user's answer, so the helper offer below does not appear on top of the
        // disclaimer.
        co_await handlerDisclaimer();
        if (!silentStart && services().offerHelperUpgradeIfNeeded)
            detachTask(services().offerHelperUpgradeIfNeeded());
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString text = errorText(failure);
    try {
        log(QStringLiteral("[init] 可选步骤失败(不挡启动): ") + text);
        // The error's text may carry tokens and addresses: it leaves the
        // process only through the reporter, which masks them.
        reporter().reportIssue(QStringLiteral("app_init_step_failed"), text);
    } catch (...) {
        // The rethrow keeps init() from reaching its last line, so the application is marked as
        // initialized here.
        holders().get(initProvider).setValue(true);
        throw;
    }
}

// Two separate attempts: even when starting the core fails, the profile is still applied, as that
// may yet bring the core up. Neither failure stops the start; a vanished owner does.
QCoro::Task<> AppController::initCore()
{
    try {
        // A core that is already initialized gets neither a second init() nor a second initial
        // state.
        if (!core().isInit()) {
            co_await carryFlow(m_owner, core().init());
            co_await carryFlow(m_owner, core().setState(ClashSetupPipeline::getCoreState(global().config())));
        }
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        log(QStringLiteral("[_initCore] mihomoCore init 失败 (继续 applyProfile 兜底): ")
            + errorText(std::current_exception()));
    }
    try {
        co_await carryFlow(m_owner, applyProfile(true));
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        log(QStringLiteral("[_initCore] applyProfile 失败: ") + errorText(std::current_exception()));
    }
    // Start-up does not wait for this.
    detachTask(ensureBootstrapCore());
}

QCoro::Task<> AppController::initStatus()
{
    UpdateResume resume(&m_deps.preferences, m_deps.now);
    const bool resumed = co_await carryFlow(m_owner, resume.consume(runningVersion()));
    if (resumed)
        log(QStringLiteral("[update] 更新前连着 VPN,自动连回"));
    // Three reasons to connect: the update interrupted a connection, the lifecycle already counts
    // as started, or the user wants it at launch. One is enough.
    const bool wanted = resumed || lifecycle().isStart() || global().config().appSetting.autoRun;
    // Called for false as well, so the status is settled either way.
    co_await carryFlow(m_owner, updateStatus(wanted, false));
    // Without a connection attempt the address check is requested directly.
    if (!wanted)
        addCheckIpNumDebounce();
}

// Returns at once when the disclaimer was accepted before. Agreement is recorded in the settings,
// so the question is not repeated; refusal ends the application through the exit hook.
QCoro::Task<> AppController::handlerDisclaimer()
{
    if (global().config().appSetting.disclaimerAccepted)
        co_return;
    const bool agreed = co_await carryFlow(m_owner, services().showDisclaimer());
    if (agreed) {
        holders().get(appSettingProvider).updateState([](const AppSettingProps& settings) {
            return settings.copyWith([](AppSettingProps& s) { s.disclaimerAccepted = true; });
        });
        co_return;
    }
    if (services().handleExit)
        co_await services().handleExit();
}

// Toggles the connection. The wish is read once before the detached task starts, since that task
// may change the running state; the helper offer is made when switching on, not when switching
// off.
void AppController::updateStart()
{
    const bool wanted = !holders().get(runTimeProvider).isStart();
    detachTask(updateStatus(wanted));
    if (wanted && services().offerHelperUpgradeIfNeeded)
        detachTask(services().offerHelperUpgradeIfNeeded());
}

void AppController::setProfile(const Profile& profile)
{
    holders().get(profilesProvider).setProfile(profile);
}

// Completes when the configuration is written, which is what the exit sequence waits for.
// savePreferences() starts the same write without waiting.
QCoro::Task<> AppController::savePreferencesNow()
{
    log(QStringLiteral("save preferences"));
    co_await m_deps.preferences.saveConfig(global().config());
}

void AppController::savePreferences()
{
    detachTask(savePreferencesNow());
}

void AppController::savePreferencesDebounce()
{
    // Repeated requests under this tag collapse into one write; handleExit() cancels the tag and
    // saves by itself.
    m_debouncer.call(FunctionTag::savePreferences, [this] { savePreferences(); });
}

QString AppController::getRealTestUrl(const std::optional<QString>& url) const
{
    // The provider is selected by its argument, and get() reads its present value; the getters
    // below work the same way.
    return holders().use(getRealTestUrlProvider, url)->get();
}

ProxyCardState AppController::getProxyCardState(const QString& name) const
{
    return holders().use(getProxyCardStateProvider, name)->get();
}

std::optional<QString> AppController::getSelectedProxyName(const QString& groupName) const
{
    return holders().use(getSelectedProxyNameProvider, groupName)->get();
}

int AppController::getProxiesColumns() const
{
    return holders().use(getProxiesColumnsProvider)->get();
}

QList<Group> AppController::getCurrentGroups() const
{
    return holders().use(currentGroupsStateProvider)->get().value;
}

int AppController::addSortNum()
{
    return holders().get(sortNumProvider).add();
}

// The counter's value does not matter: its change is the signal to check the address again, and
// the debouncer turns a burst of requests into one step.
void AppController::addCheckIpNumDebounce()
{
    m_debouncer.call(FunctionTag::addCheckIpNum, [this] { holders().get(checkIpNumProvider).add(); });
}

void AppController::addLog(const Log& log)
{
    // Never within the caller: a log line may be written while the state
    // is being changed.
    QTimer::singleShot(0, [this, watch = m_owner.watch(), log] {
        // The timer has no context object that would cancel it, so the watch tells whether the
        // controller still exists. The log entry was copied, as the caller's reference may be gone
        // by now.
        if (!watch.gone())
            holders().get(logsProvider).add(log);
    });
}

void AppController::updateViewSize(const ViewSize& size)
{
    // Put off to the event loop like the log entries, with the size copied into the callback.
    QTimer::singleShot(0, [this, watch = m_owner.watch(), size] {
        if (!watch.gone())
            holders().get(viewSizeProvider).setValue(size);
    });
}

void AppController::backBlock()
{
    holders().get(backBlockProvider).setValue(true);
}

void AppController::unBackBlock()
{
    holders().get(backBlockProvider).setValue(false);
}

void AppController::updateBrightness(std::optional<Brightness> brightness)
{
    holders().get(appBrightnessProvider).setValue(brightness);
}

void AppController::updateClashConfigDebounce()
{
    // An empty hook makes the call do nothing.
    if (services().updateClashConfigDebounce)
        services().updateClashConfigDebounce();
}

void AppController::handleChangeProfile()
{
    // A change of profile during an import is ignored here and not queued.
    if (importInProgress())
        return;
    if (services().handleChangeProfile)
        services().handleChangeProfile();
}

void AppController::setDelay(const Delay& delay)
{
    holders().get(delayDataSourceProvider).setDelay(delay);
}

void AppController::updateGroupsDebounce()
{
    if (services().updateGroupsDebounce)
        services().updateGroupsDebounce();
}

void AppController::showNotifier(const QString& text, ToastKind kind, bool passive)
{
    // An empty text shows no notice, so callers can pass one on without testing it.
    if (!text.isEmpty())
        services().showNotifier(text, kind, passive);
}

} // namespace kestivo
