/*
 * Starts, replaces, watches and stops the proxy core as a separate process. setupConfig() queues
 * requests through a serializer; setupBody() skips the relaunch when the running core already has
 * the same fingerprint, and otherwise setupConfigInner() stops the old core, picks a launcher,
 * starts the new one and falls back from helper to user launch. Only a successful launch becomes
 * m_coreService. shutdown() can arrive during any await, so the launch compares m_shutdowns with
 * its starting value after the long ones. A single-shot timer disconnects the application when a
 * crashed core does not come back.
 */
#include "core/facade/external_core_handler.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/network_transition_gate.h"
#include "common/async/off_thread.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/log/ignored_failure.h"
#include "common/storage/app_home.h"
#include "common/storage/app_path.h"
#include "core/helper/helper_client.h"
#include "core/mihomo/core_capabilities.h"
#include "core/mihomo/core_error.h"
#include "core/mihomo/desktop_helper_launcher.h"
#include "core/mihomo/launch_block.h"
#include "core/mihomo/orphan_cores.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/config_fingerprint.h"
#include "pipeline/pipeline_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace kestivo {

namespace {

void log(const QString& line)
{
    commonPrint().log(line);
}

// An empty "proxies" list or "proxy-providers" object counts as no nodes, and setupConfigInner()
// starts no core for such a document.
bool hasNodes(const Json& config)
{
    if (!config.is_object())
        return false;
    const bool proxies = config.contains("proxies") && config["proxies"].is_array() && !config["proxies"].empty();
    const bool providers = config.contains("proxy-providers") && config["proxy-providers"].is_object()
        && !config["proxy-providers"].empty();
    return proxies || providers;
}

// Only a real boolean true counts; a string "true" or a number reads as off.
bool tunEnabledIn(const Json& config)
{
    if (!config.is_object() || !config.contains("tun") || !config["tun"].is_object())
        return false;
    const Json& tun = config["tun"];
    return tun.contains("enable") && tun["enable"].is_boolean() && tun["enable"].get<bool>();
}

CrashTags toCrashTags(const CoreDiagnosticTags& tags)
{
    CrashTags result;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        result.append({ it.key(), it.value() });
    return result;
}

} // namespace

ExternalCoreHandler::ExternalCoreHandler(CoreHandlerOptions options)
    : m_options(std::move(options))
{
    // Created already completed, so the first to wait on the chain has nothing to wait for.
    m_configWriteChain = Completer<bool>::create();
    m_configWriteChain->complete(true);
    m_deadTimer.setSingleShot(true);
    // A timer slot cannot await, so the coroutines run through detach(), which also counts them.
    connect(&m_deadTimer, &QTimer::timeout, this, [this] { detach(onDeadTimer(m_deadTimerService)); });
    connect(&m_reconcileTimer, &QTimer::timeout, this, [this] { detach(reconcilePass()); });
    // The endpoint is worked out when the streams ask for it, so they follow whichever service is
    // current and get nullopt when there is none.
    m_streams = std::make_unique<CoreStreamSubscriptions>(
        [this]() -> std::optional<CoreStreamEndpoint> {
            if (!m_coreService || !m_coreService->controller())
                return std::nullopt;
            return CoreStreamEndpoint { m_coreService->controller()->pipeOpenerIfSettled(), m_coreService->port(),
                                        m_coreService->secret() };
        },
        [this](const QString& line) { maybeSelfHealTun(line); });
}

// The stream callbacks hold a bare this, so the streams are stopped before the members go.
ExternalCoreHandler::~ExternalCoreHandler()
{
    disconnect(m_stateSub);
    if (m_streams)
        m_streams->stop();
}

QString ExternalCoreHandler::corePath() const
{
    return m_options.corePath.isEmpty() ? appPath().corePath() : m_options.corePath;
}

QString ExternalCoreHandler::homeDir() const
{
    return m_options.homeDir.isEmpty() ? appPath().homeDirPath() : m_options.homeDir;
}

HelperClient& ExternalCoreHandler::helper() const
{
    return m_options.helper ? *m_options.helper : helperClient();
}

// Runs a task nobody awaits. heldBy() is given a shared pointer to the handler, so the handler
// must itself be owned by a shared_ptr; otherwise shared_from_this() throws.
void ExternalCoreHandler::detach(QCoro::Task<> task)
{
    ++m_detachedInFlight;
    detachTask(heldBy<void>(shared_from_this(), counted(std::move(task))));
}

// Lowers the count on both ways out, and rethrows so that a failure still reaches whoever runs the
// task.
QCoro::Task<> ExternalCoreHandler::counted(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        --m_detachedInFlight;
        throw;
    }
    --m_detachedInFlight;
}

bool ExternalCoreHandler::running() const
{
    return m_coreService && m_coreService->state() == MihomoState::running;
}

// Throws until a setup has produced a service with a controller, so callers such as api() need a
// launched core.
std::shared_ptr<MihomoController> ExternalCoreHandler::coreController() const
{
    if (!m_coreService || !m_coreService->controller())
        throw std::logic_error("ExternalCoreHandler: 内核未启动(先 setupConfig)");
    return m_coreService->controller();
}

std::shared_ptr<CoreHttpClient> ExternalCoreHandler::api() const
{
    return coreController()->client();
}

QString ExternalCoreHandler::fingerprintOf(const SetupParams& params)
{
    return configFingerprint(params.config, params.ipv6Intent, tunEnabledIn(params.config));
}

QString ExternalCoreHandler::fingerprintOf(const SharedSetup& setup, const Json& overrides)
{
    // A "tun" block in the overrides replaces the document's for this test: with TUN on in the
    // document and {"tun":{"enable":false}} as override, the fingerprint counts it as off.
    const bool tunOn = overrides.contains("tun") ? tunEnabledIn(overrides) : tunEnabledIn(*setup.config);
    return configFingerprint(*setup.config, overrides, setup.ipv6Intent, tunOn);
}

// Moves the document behind a pointer to const, so copies of the setup share it at no cost and
// setupConfigInner() can tell by pointer whether the launch document differs.
ExternalCoreHandler::SharedSetup ExternalCoreHandler::share(SetupParams params)
{
    SharedSetup setup;
    setup.config = std::make_shared<const Json>(std::move(params.config));
    setup.selectedMap = std::move(params.selectedMap);
    setup.ipv6Intent = params.ipv6Intent;
    return setup;
}

Json ExternalCoreHandler::keyed(const char* key, Json value)
{
    Json object = Json::object();
    object[key] = std::move(value);
    return object;
}

Json ExternalCoreHandler::pair(const char* keyA, Json a, const char* keyB, Json b)
{
    Json object = keyed(keyA, std::move(a));
    object[keyB] = std::move(b);
    return object;
}

// initGeo() logs its failures instead of throwing them, so init() reports true even when assets
// could not be copied.
QCoro::Task<bool> ExternalCoreHandler::init()
{
    co_await initGeo();
    startLog();
    homeDir();
    co_return true;
}

QCoro::Task<> ExternalCoreHandler::initGeo()
{
    // A missing asset is a state an installation can be in (a build run from
    // its tree carries none): it is logged, not thrown.
    const auto problem = [this]() -> std::optional<QString> {
        const QString home = homeDir();
        if (!QDir().mkpath(home))
            return QStringLiteral("cannot create ") + home;
        const QString assets = m_options.assetsDir.isEmpty() ? appPath().executableDirPath() + QStringLiteral("/assets")
                                                             : m_options.assetsDir;
        for (const char* name : { "geoip.metadb", "GeoSite.dat", "ASN.mmdb" }) {
            const QString target = QDir(home).filePath(QLatin1String(name));
            // A file already in the home directory is kept, never refreshed from the assets.
            if (QFile::exists(target))
                continue;
            QFile source(assets + QStringLiteral("/data/") + QLatin1String(name));
            // The first failure ends the loop, so the names after it are not tried in this run.
            if (!source.open(QIODevice::ReadOnly))
                return QStringLiteral("asset data/%1: %2").arg(QLatin1String(name), source.errorString());
            const QByteArray bytes = source.readAll();
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return target + QStringLiteral(": ") + out.errorString();
        }
        return std::nullopt;
    };
    try {
        if (const auto failed = problem())
            log(QStringLiteral("[initGeo] geo 资源写入失败，降级继续（geoip/geosite 规则可能失效）: ") + *failed);
    } catch (...) {
        log(QStringLiteral("[initGeo] geo 资源写入失败，降级继续（geoip/geosite 规则可能失效）: ")
            + coreErrorText(std::current_exception()));
    }
    co_return;
}

// Runs one setup through the serializer. An exception is held until waiters in setupSettled() have
// been woken, then rethrown; letting it escape at once would leave them waiting.
QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::setupConfig(SetupParams params)
{
    auto body = [this](SetupParams p) { return setupBody(std::move(p)); };
    std::exception_ptr failure;
    std::optional<CoreError> result;
    try {
        result = co_await m_setupSerializer.run(std::move(params), body);
    } catch (...) {
        failure = std::current_exception();
    }
    // The last caller of a burst sees the serializer idle: the picks held
    // back meanwhile go to the core that is there now.
    if (!m_setupSerializer.isRunning()) {
        // The slot is emptied before completing, so a waiter that resumes and finds a new setup
        // running creates a new completer instead of awaiting a finished one.
        if (auto idle = std::exchange(m_setupIdle, nullptr))
            idle->complete(true);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<> ExternalCoreHandler::setupSettled()
{
    // Tested again after each wake-up, because another setup may have begun in the meantime.
    while (m_setupSerializer.isRunning()) {
        if (!m_setupIdle)
            m_setupIdle = Completer<bool>::create();
        // A local copy keeps the completer alive after setupConfig() has emptied the member.
        auto idle = m_setupIdle;
        co_await idle->future();
    }
}

QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::setupBody(SetupParams params)
{
    ++m_setupRuns;
    SharedSetup setup = share(std::move(params));
    const QString fp = fingerprintOf(setup, Json::object());
    // Both conditions are needed: the fingerprint says what was last applied, running() that a
    // core still holds it.
    if (running() && m_appliedFingerprint == fp)
        co_return co_await applyUnchangedConfig(std::move(setup));
    std::function<QCoro::Task<std::optional<CoreError>>()> inner = [this, setup]() { return setupConfigInner(setup); };
    const std::optional<CoreError> result
        = co_await NetworkTransitionGate::instance().track<std::optional<CoreError>>(inner);
    // No error is not yet success: setupConfigInner() also returns nullopt for a document without
    // nodes and for a launch cut short by shutdown(). Only a running core may leave a fingerprint
    // behind, or the next equal request would be judged against a core that never took it.
    const bool success = !result && running();
    m_appliedFingerprint = success ? std::optional<QString>(fp) : std::nullopt;
    m_applied.reset();
    if (success) {
        // The core service keeps what it launched, packed; the request's own
        // document is kept only where the launch differs from it.
        m_applied
            = AppliedSetup { m_launchWasFitted ? std::optional<PackedJson>(PackedJson(*setup.config)) : std::nullopt,
                             setup.ipv6Intent };
    }
    // A full setup starts without overrides, matching the empty object its fingerprint was built
    // with.
    m_appliedOverrides = Json::object();
    co_return result;
}

// Takes over what the fingerprint match leaves to update without a reload: mode, IPv6 intent and
// node picks. The picks are sent to the core only when they differ from the last ones.
QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::applyUnchangedConfig(SharedSetup setup)
{
    log(QStringLiteral("[core] 配置未变化,跳过内核重载(不打断现有连接)"));
    const Json& config = *setup.config;
    m_mode = config.contains("mode") && config["mode"].is_string()
        ? std::optional<QString>(QString::fromStdString(config["mode"].get<std::string>()))
        : std::nullopt;
    m_ipv6Intent = setup.ipv6Intent;
    const OrderedMap<QString, QString> selected = setup.selectedMap;
    if (!(selected == m_selectedMap)) {
        m_selectedMap = selected;
        co_await replaySelected();
    }
    co_return std::nullopt;
}

// Builds a service for one of the two launchers. The factories copy the home path, core path and
// timing and do not hold this handler, but the helper is kept as a bare pointer and must outlive
// the service.
std::shared_ptr<CoreService> ExternalCoreHandler::makeService(bool viaHelper)
{
    CoreService::Options serviceOptions = m_options.service;
    const QString home = homeDir();
    if (viaHelper) {
        serviceOptions.localSocket = false;
        HelperClient* client = &helper();
        return makeSharedQObject<CoreService>(
            [home, client](std::shared_ptr<MihomoController> controller) -> std::shared_ptr<CoreLauncher> {
                return makeSharedQObject<DesktopHelperLauncher>(controller, home, client);
            },
            m_controllerPort, serviceOptions);
    }
    serviceOptions.localSocket = true;
    const QString core = corePath();
    const DesktopMihomoProcess::Timing timing = m_options.process;
    return makeSharedQObject<CoreService>(
        [home, core, timing](std::shared_ptr<MihomoController> controller) -> std::shared_ptr<CoreLauncher> {
            return makeSharedQObject<DesktopCoreLauncher>(core, home, controller,
                                                          makeSharedQObject<DesktopMihomoProcess>(timing));
        },
        m_controllerPort, serviceOptions);
}

// Needs m_runningConfigPath set, and m_viaHelper matching the launcher the service was made with,
// since both are passed on to start().
QCoro::Task<bool> ExternalCoreHandler::startService(const std::shared_ptr<CoreService>& service,
                                                    const SharedSetup& setup, bool tunNow)
{
    // Published for the length of the start, because shutdown() must be able to stop a service
    // that is not yet m_coreService.
    m_startingService = service;
    const bool ok = co_await service->start(setup.config, *m_runningConfigPath, tunNow, m_viaHelper);
    // Cleared only if it is still this service, so a later start's entry is left alone.
    if (m_startingService == service)
        m_startingService.reset();
    co_return ok;
}

QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::setupConfigInner(SharedSetup setup)
{
    const Json& config = *setup.config;
    // The count at the start. If it is 2 here and a shutdown makes it 3 during an await, the
    // checks below see the difference and abandon the launch.
    const int shutdowns = m_shutdowns;
    m_lastSetupHadNodes = !ClashSetupPipeline::isBootstrapConfig(config) && hasNodes(config);
    co_await stopCore();
    resetGlobalSeed();
    m_bootstrapApplied = ClashSetupPipeline::isBootstrapConfig(config);
    // Without nodes the old core stays stopped and no new one starts; this is not reported as an
    // error.
    if (!hasNodes(config))
        co_return std::nullopt;

    // A mode chosen while it could not be applied wins over the one in the document.
    if (m_pendingMode)
        m_mode = m_pendingMode;
    else if (config.contains("mode") && config["mode"].is_string())
        m_mode = QString::fromStdString(config["mode"].get<std::string>());
    else
        m_mode.reset();
    m_ipv6Intent = setup.ipv6Intent;

    co_await killOrphanCores();
    m_runningConfigPath = QDir(homeDir()).filePath(QStringLiteral("running_config.yaml"));
    m_controllerPort = findFreePort();

    const bool tunWanted = tunEnabledIn(config);
    m_tunRequested = tunWanted;
    bool helperAnswered = false;
    // Pinged only when TUN is off, to learn whether the helper can be used; with TUN wanted the
    // helper is chosen whatever the answer.
    if (!tunWanted)
        helperAnswered = co_await helper().pingHelper();
    // On a version mismatch the helper is asked to stop its core before another is launched. A
    // failure here is logged and the launch goes on.
    if (!helperAnswered && helper().lastHelperError() == QStringLiteral("version_mismatch")) {
        try {
            co_await helper().stopCoreByHelper();
        } catch (...) {
            logIgnoredFailure(u"core");
        }
    }
    m_viaHelper = tunWanted || helperAnswered;
    m_tunBlock = config.contains("tun") && config["tun"].is_object() ? config["tun"] : Json::object();

    const QString core = corePath();
    // Tested up front so that an absent binary gets its own error code instead of a general start
    // failure. The old core has been stopped by now.
    if (!QFileInfo::exists(core)) {
        log(QStringLiteral("[core] 核文件不存在: ") + core + QStringLiteral(" (多为杀毒/Defender 误删隔离)"));
        CoreError missing { QStringLiteral("内核文件缺失(可能被杀毒隔离),请恢复或重装后加信任"),
                            QStringLiteral("core_file_missing") };
        co_return missing;
    }
    // Set only when empty, so a sink installed earlier stays in place.
    if (!coreOutputSink())
        coreOutputSink() = writeCoreOutputToLog;

    // The core is given the document as its binary reads it; the request,
    // and so its fingerprint, stays as it came.
    const QString home = homeDir();
    const CoreCapabilities::Limits limits;
    // A new signal for each launch; one fired by an earlier shutdown() would cancel this probe at
    // once.
    m_probeCancel = CancelSignal();
    const CancelSignal cancel = m_probeCancel;
    const CoreCapabilities capabilities = co_await CoreCapabilities::of(core, home, limits, cancel);
    if (m_shutdowns != shutdowns)
        co_return std::nullopt;
    m_coreAcceptance = capabilities.acceptance();
    const SharedSetup launch = co_await fittedToCore(setup);
    // fittedToCore() returns the same pointer when nothing had to change, so comparing pointers is
    // enough. setupBody() reads the flag to decide whether to keep the request's own document.
    m_launchWasFitted = launch.config != setup.config;

    bool fellBack = false;
    auto service = makeService(m_viaHelper);
    // m_listening is read this late because the user may have connected or disconnected during the
    // awaits above.
    bool tunNow = tunWanted && m_listening && !fellBack;
    bool ok = co_await startService(service, launch, tunNow);
    // Comes before ok is looked at: a start stopped by shutdown() would otherwise look like a
    // failure and set off the fallback launch.
    if (m_shutdowns != shutdowns)
        co_return co_await dropShutDownLaunch(service);
    if (ok) {
        if (m_hooks)
            m_hooks->tunFallback(false);
    } else if (m_viaHelper) {
        const QString failure = service->lastStartError().value_or(QString());
        if (tunNow) {
            log(QStringLiteral("[core] 带 TUN 起核失败(") + failure + QStringLiteral("),本次改用普通权限 + 系统代理"));
            CrashReporter::instance().reportIssue(QStringLiteral("tun_fallback_to_system_proxy"),
                                                  coreErrClass(failure));
        } else {
            log(QStringLiteral("[core] helper 起 root 核失败(") + failure + QStringLiteral("),退回普通用户起核"));
        }
        try {
            // The failed service is stopped first, so the second launch does not compete with
            // whatever is left of it.
            co_await service->stop();
        } catch (...) {
            logIgnoredFailure(u"core");
        }
        // Must change before the second startService(), which passes this flag on to the service.
        m_viaHelper = false;
        if (tunNow) {
            // The retry runs without TUN, so TUN is no longer counted as requested, and fellBack
            // keeps it out of the second launch.
            m_tunRequested = false;
            fellBack = true;
        }
        const bool tunFallback = tunNow;
        service = makeService(false);
        tunNow = tunWanted && m_listening && !fellBack;
        ok = co_await startService(service, launch, tunNow);
        if (m_shutdowns != shutdowns)
            co_return co_await dropShutDownLaunch(service);
        // The fallback is reported as in effect only if the second start worked; when that fails
        // too, the hook gets false and the error follows.
        if (tunFallback && m_hooks)
            m_hooks->tunFallback(ok);
    }
    if (!ok)
        co_return co_await setupFailed(service, tunWanted);
    co_return co_await setupSucceeded(service, std::move(setup), tunNow);
}

QCoro::Task<ExternalCoreHandler::SharedSetup> ExternalCoreHandler::fittedToCore(SharedSetup setup) const
{
    const CoreAcceptance acceptance = m_coreAcceptance;
    // Returns the setup with its pointer unchanged, the sign to the caller that the launch uses
    // the request as it came.
    if (!acceptance.refusesSomethingIn(*setup.config))
        co_return setup;
    // A copy and a pass over a large document: off the UI thread, its log
    // lines handed on afterwards.
    auto fitted = std::make_shared<Json>();
    QStringList lines;
    // The job refers to locals of this coroutine, which stay alive because the coroutine awaits
    // the job before going on.
    auto job = [&] {
        *fitted = *setup.config;
        acceptance.fit(*fitted, [&lines](const QString& line) { lines << line; });
    };
    co_await runOffThread(job);
    for (const QString& line : lines)
        log(line);
    setup.config = std::move(fitted);
    co_return setup;
}

// The service was never made m_coreService, so stopCore() cannot reach it and it is stopped here.
// A requested shutdown is no error, hence nullopt.
QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::dropShutDownLaunch(std::shared_ptr<CoreService> service)
{
    try {
        co_await service->stop();
    } catch (...) {
        logIgnoredFailure(u"core");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::setupFailed(std::shared_ptr<CoreService> service,
                                                                       bool tunWanted)
{
    try {
        co_await service->stop();
    } catch (...) {
        logIgnoredFailure(u"core");
    }
    // A start error that is absent and one that is only blanks are treated alike, with the general
    // message.
    const std::optional<QString> text
        = service->lastStartError() ? std::optional<QString>(service->lastStartError()->trimmed()) : std::nullopt;
    const bool hasText = text && !text->isEmpty();
    log(hasText ? QStringLiteral("[core] 内核启动失败,真实原因:\n") + *text
                : QStringLiteral("[core] 内核启动失败(launcher 未提供具体原因)"));
    const QString cls = coreErrClass(text);
    CoreDiagnosticTags tags = service->diagnosticTags();
    tags.insert(QStringLiteral("core_err_class"), cls);
    // Fixed, because a failed helper launch has already been retried as the user by the time this
    // is reached.
    tags.insert(QStringLiteral("core_launcher"), QStringLiteral("user"));
    tags.insert(QStringLiteral("core_transport"),
                service->pipeName() ? QStringLiteral("tcp+pipe") : QStringLiteral("tcp"));
    tags.insert(QStringLiteral("core_tun"), tunWanted ? QStringLiteral("true") : QStringLiteral("false"));
    const auto osError = launchOsErrorOf(text);
    tags.insert(QStringLiteral("core_launch_os_error"), osError ? QString::number(*osError) : QStringLiteral("none"));
    tags.insert(QStringLiteral("win_sac_state"), smartAppControlStateName(readSmartAppControlState()));
    QString detail = cls;
    // Only this class adds the system's name, after a bar, so such failures are reported
    // separately for each system.
    if (cls == QLatin1String("core_exec_bad_format"))
        detail += QStringLiteral("|") + QSysInfo::prettyProductName();
    CrashReporter::instance().reportIssue(QStringLiteral("core_start_failed"), detail, std::nullopt, toCrashTags(tags));
    const QString message = hasText
        ? coreErrHintForSystem(cls) + QStringLiteral("内核启动失败:") + coreErrHeadline(*text)
        : coreErrHintForSystem(cls) + QStringLiteral("内核启动失败");
    CoreError failed { message, cls };
    co_return failed;
}

QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::setupSucceeded(std::shared_ptr<CoreService> service,
                                                                          SharedSetup setup, bool tunNow)
{
    // From here on running() and stopCore() work on this core.
    m_coreService = service;
    // The tun block as the launch wrote it, with the defaults the core was
    // given; the document itself is not read back.
    if (service->launchedTun().is_object())
        m_tunBlock = service->launchedTun();
    // A disconnect during the launch had no current core to act on, so the TUN the new core came
    // up with is turned off here. If that ended in stopping the core, nothing remains to set up.
    if (tunNow && !m_listening) {
        log(QStringLiteral("[core] 起核期间已断开,关掉新核的 TUN"));
        const bool stopped = co_await turnTunOffElseStopCore(QStringLiteral("[core] 关 TUN 失败,停核: "));
        if (stopped)
            co_return std::nullopt;
    }
    subscribeStreams();
    // Recorded before connecting, so the first change signalled is compared with the state the
    // service has now.
    m_previousState = service->state();
    m_stateSub = connect(service.get(), &CoreService::stateChanged, this, &ExternalCoreHandler::onServiceState);
    m_selectedMap = setup.selectedMap;
    if (m_pendingMode) {
        // The core was launched from the document, whose mode may differ from the one held back,
        // so the mode is sent to it now that it runs.
        m_pendingMode.reset();
        co_await reapplyMode();
    }
    co_await replaySelected();
    co_await seedGlobalForFlow();
    startTunReconcile();
    // Detached so that the setup result does not wait for the provider tests.
    detach(logHealthChecks());
    co_return std::nullopt;
}

QCoro::Task<> ExternalCoreHandler::logHealthChecks()
{
    const int n = co_await refreshProviderHealthChecks();
    if (n > 0)
        log(QStringLiteral("[health-check] 连接后主动测了 ") + QString::number(n) + QStringLiteral(" 个 provider"));
}

QCoro::Task<bool> ExternalCoreHandler::shutdown()
{
    // Raised before anything is awaited. Stopping the starting service lets setupConfigInner()
    // resume, and it must already see the new count, or it would take the stop for a failed start
    // and launch again.
    ++m_shutdowns;
    m_probeCancel.fire();
    // Stopped apart from stopCore(), which knows only the service that finished launching.
    if (auto starting = m_startingService) {
        try {
            co_await starting->stop();
        } catch (...) {
            logIgnoredFailure(u"core");
        }
    }
    co_await stopCore();
    co_return true;
}

// Supervision

QCoro::Task<> ExternalCoreHandler::stopCore()
{
    m_tunLive = false;
    // Forgotten so that the next setup launches again even for the same document.
    m_appliedFingerprint.reset();
    stopTunReconcile();
    // Disconnected before the stop, so the handler does not react to a state change it caused
    // itself.
    disconnect(m_stateSub);
    m_deadTimer.stop();
    m_deadTimerService.reset();
    // The crash time belongs to the core stopped here; a later core's first
    // crash must not read as a long-running recovery.
    m_crashedSince.reset();
    m_streams->stop();
    if (auto service = m_coreService) {
        try {
            co_await service->stop();
        } catch (...) {
            logIgnoredFailure(u"core");
        }
        // Another service may have been installed during the await; only the one stopped here is
        // dropped.
        if (m_coreService == service)
            m_coreService.reset();
    }
}

QCoro::Task<> ExternalCoreHandler::killOrphanCores()
{
    // Qualified because the member of the same name hides the free function.
    co_await kestivo::killOrphanCores(corePath(), homeDir(), m_options.orphanGrace);
}

quint16 ExternalCoreHandler::findFreePort()
{
    // Port 0 in the answer means none was found; it is turned into an exception, which
    // setupConfig() passes on.
    const quint16 port = CoreService::pickLoopbackPort(0);
    if (port == 0)
        throw std::runtime_error("no free loopback port for the core controller");
    return port;
}

// The running state alone proves little, so the core must also answer a version request within 4
// seconds.
QCoro::Task<bool> ExternalCoreHandler::coreAlive()
{
    if (!running())
        co_return false;
    auto controller = m_coreService->controller();
    const auto version = co_await controller->getVersion(std::chrono::seconds(4));
    co_return version.has_value();
}

// Replaces any earlier watch, so one service is watched at a time. The weak pointer keeps the
// timer from prolonging the service's life.
void ExternalCoreHandler::armCoreDeadTimer(std::weak_ptr<CoreService> service, std::chrono::milliseconds delay)
{
    m_deadTimer.stop();
    m_deadTimerService = std::move(service);
    m_deadTimer.start(delay);
}

QCoro::Task<> ExternalCoreHandler::onDeadTimer(std::weak_ptr<CoreService> weakService)
{
    const auto service = weakService.lock();
    // Nothing to do once the service is gone or the user has disconnected.
    if (!service || !m_hooks || !m_hooks->isConnected())
        co_return;
    const qint64 waited = m_crashedSince ? m_crashedSince->secsTo(now()) : 0;
    // Gives up when no recovery is under way or 60 seconds have passed since the crash. At 45
    // seconds and still recovering the timer is armed again; at 70 the core is tested even if
    // recovery goes on.
    if ((!service->isRecovering() && !service->isLaunching()) || waited >= 60) {
        const bool alive = co_await coreAlive();
        // Asked again because the user may have disconnected while coreAlive() waited for its
        // answer.
        if (!alive && m_hooks && m_hooks->isConnected()) {
            log(QStringLiteral("[core] 自愈耗尽核仍死,静默回退 UI 到断开态"));
            CrashReporter::instance().reportIssue(QStringLiteral("core_dead_after_selfheal"), std::nullopt,
                                                  std::nullopt, toCrashTags(service->diagnosticTags()));
            co_await disconnectQuietly(QStringLiteral("[core] 回退断开态失败(忽略): "));
        }
        co_return;
    }
    log(QStringLiteral("[core] 自愈仍在进行(已等 ") + QString::number(waited) + QStringLiteral("s),看门狗续等"));
    armCoreDeadTimer(service, m_options.deadRearm);
}

// Ends in a log line on any failure; with no hooks it throws into its own catch, so both cases
// take the same way out.
QCoro::Task<> ExternalCoreHandler::disconnectQuietly(QString failureLine)
{
    try {
        if (!m_hooks)
            throw std::runtime_error("no application controller");
        co_await m_hooks->disconnect();
    } catch (...) {
        log(failureLine + coreErrorText(std::current_exception()));
    }
}

void ExternalCoreHandler::subscribeStreams()
{
    m_streams->subscribe();
}

void ExternalCoreHandler::startLog()
{
    m_logForwarding = true;
    m_streams->setLogForwarding(true);
}

} // namespace kestivo
