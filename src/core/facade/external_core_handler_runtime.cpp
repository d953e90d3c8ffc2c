// Hot patches and the running configuration file, the listener switch and
// the reactions to a relaunched or crashed core, the TUN reconcile and the
// TUN self-heal.

#include "core/facade/external_core_handler.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/log/ignored_failure.h"
#include "core/mihomo/core_error.h"
#include "core/mihomo/mihomo_config_builder.h"
#include "pipeline/pipeline_services.h"

#include <QElapsedTimer>
#include <QFile>

namespace kestivo {

namespace {

void log(const QString& line)
{
    commonPrint().log(line);
}

const char* const kRuntimeKeys[] = {
    "mode",           "ipv6",          "mixed-port",          "port",      "socks-port",
    "redir-port",     "tproxy-port",   "allow-lan",           "log-level", "find-process-mode",
    "tcp-concurrent", "unified-delay", "keep-alive-interval",
};

/// A 400: the core refused the body and applied none of it.
bool isRefusedBody(const std::exception_ptr& error)
{
    // An exception_ptr can't be inspected directly, so it is rethrown here and sorted by its catch
    // type. Both conditions must hold: a bad response with a status other than 400, or a failure
    // without a response, counts as not refused and may be retried by updateConfig.
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientError& e) {
        return e.kind() == HttpErrorKind::badResponse && e.statusCode() == 400;
    } catch (...) {
        // Not an HTTP error: so not a body the core refused.
    }
    return false;
}

QString errorTextWithBody(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientError& e) {
        // The body of the reply is preferred because it carries the core's own reason. An empty
        // body falls through to the plain error text below.
        if (!e.details().responseBody.isEmpty())
            return QString::fromUtf8(e.details().responseBody);
    } catch (...) {
        // Not an HTTP error: it has no body, so the plain error text stands.
    }
    return coreErrorText(error);
}

/// Reads the running configuration as a map; none for a missing file or
/// another kind of content.
std::optional<Json> readConfigMap(const QString& path)
{
    QFile file(path);
    // A missing file is an ordinary case and gives none, while a file that exists but can't be
    // opened throws. Callers skip the write on none and log the exception.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray text = file.readAll();
    // The parser limits are scaled to the length of this very text, so a large configuration is
    // not held to a fixed bound.
    Json document
        = readJson(std::string_view(text.constData(), size_t(text.size())), JsonLimits::scaledTo(size_t(text.size())));
    if (!document.is_object())
        return std::nullopt;
    return document;
}

void writeConfigMap(const QString& path, const Json& document)
{
    // A failed write becomes an exception so that the write chain can hand it to the persist
    // method, which logs it.
    if (!MihomoConfigBuilder::writeRunningConfig(path, document))
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

Json ExternalCoreHandler::sanitizePatch(Json patch)
{
    patch.erase("external-controller");
    patch.erase("unified-delay");
    return patch;
}

Json ExternalCoreHandler::tunPatchToMap(const Json& value)
{
    // A value that is not an object, such as null or a bare boolean, becomes an empty object. The
    // caller then finds no "enable" in it and treats TUN as not requested.
    return value.is_object() ? value : Json::object();
}

Json ExternalCoreHandler::mergeTunForPersist(const Json& fileTun, const Json& tunBlock, bool enable)
{
    // Later layers win: the file's block, then the stored block, then the enable flag. A file
    // block {mtu: 1500, stack: a} with a stored {stack: b} and enable false gives {mtu: 1500,
    // stack: b, enable: false}. Keys known only to the file survive.
    Json merged = fileTun.is_object() ? fileTun : Json::object();
    if (tunBlock.is_object()) {
        for (const auto& [key, value] : tunBlock.items())
            merged[key] = value;
    }
    merged["enable"] = enable;
    return merged;
}

Json ExternalCoreHandler::tunBlockWith(bool enable) const
{
    // Works on a copy, so the "enable" kept in m_tunBlock stays as the user set it while the core
    // may be sent another value.
    Json tun = m_tunBlock.is_object() ? m_tunBlock : Json::object();
    tun["enable"] = enable;
    return tun;
}

QCoro::Task<QStringList> ExternalCoreHandler::patchConfigs(Json body)
{
    // The local variable holds the controller for the whole request, even if the member behind
    // coreController() changes during the wait. The result lists the keys the core did not take.
    auto running = coreController();
    const QStringList kept = co_await running->patchConfigs(std::move(body));
    co_return kept;
}

QCoro::Task<std::optional<CoreError>> ExternalCoreHandler::updateConfig(UpdateParams params)
{
    // Returns an error only when the core refused the body with a 400. Other failures still end in
    // none after one retry, but they clear the applied fingerprint so that a later setup is not
    // taken as unchanged.
    Json patch = params.toJson();
    if (patch.contains("mode") && patch["mode"].is_string() && !patch["mode"].get<std::string>().empty()) {
        const QString mode = QString::fromStdString(patch["mode"].get<std::string>());
        m_mode = mode;
        // Without a running core the mode is remembered as pending. With one it travels in the
        // patch below, and an older pending value is dropped.
        m_pendingMode = running() ? std::nullopt : std::optional<QString>(mode);
        if (m_listening && mode.toLower() == QLatin1String("global"))
            detach(verifyGlobalOrReseed());
    }
    // The intent is what the user asked for and is stored before the running check, so it is kept
    // without a core. What the core gets is worked out separately by effectiveIpv6().
    if (patch.contains("ipv6") && patch["ipv6"].is_boolean())
        m_ipv6Intent = patch["ipv6"].get<bool>();
    if (!running())
        co_return std::nullopt;

    patch = sanitizePatch(std::move(patch));
    if (patch.contains("tun")) {
        if (m_viaHelper) {
            const Json t = tunPatchToMap(patch["tun"]);
            // A missing or non-boolean "enable" counts as off, so a tun patch that carries other
            // keys alone also clears the request.
            m_tunRequested = t.contains("enable") && t["enable"].is_boolean() && t["enable"].get<bool>();
            // Merged key by key, so stored settings that this patch does not mention are kept.
            for (const auto& [key, value] : t.items())
                m_tunBlock[key] = value;
            // The stored stack stays; the core gets one it reads.
            m_coreAcceptance.fitTun(m_tunBlock);
            // TUN goes live only while the listener is on. Requested but disconnected, the wish is
            // stored and the core is sent enable=false; startListener() turns it on later.
            const bool enable = m_tunRequested && m_listening;
            // The core gets the complete stored block, not just the keys that changed.
            patch["tun"] = tunBlockWith(enable);
            co_await persistTunEnable(enable);
        } else {
            // Without the helper the tun key is removed, so the core is not asked to open TUN and
            // the rest of the patch still goes out.
            patch.erase("tun");
        }
    }
    if (patch.contains("ipv6"))
        patch["ipv6"] = co_await effectiveIpv6();
    if (patch.contains("log-level") && patch["log-level"].is_string()) {
        const std::string level = patch["log-level"].get<std::string>();
        // These two levels are sent to the core as "info"; other levels pass unchanged.
        if (level == "debug" || level == "app")
            patch["log-level"] = "info";
    }
    // The mode travels in the patch: this platform has no native switch.
    if (!patch.empty()) {
        // The exception is stored and handled after the catch block, because C++ does not allow
        // co_await inside a handler.
        std::exception_ptr failure;
        try {
            co_await sendPatch(patch);
        } catch (...) {
            failure = std::current_exception();
        }
        // A body the core refused is refused again: it is not retried.
        if (failure && !isRefusedBody(failure)) {
            log(QStringLiteral("[updateConfig] PATCH /configs 失败,重试: ") + coreErrorText(failure));
            co_await sleepFor(std::chrono::milliseconds(400));
            failure = nullptr;
            try {
                co_await sendPatch(patch);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure && !isRefusedBody(failure)) {
                log(QStringLiteral("[updateConfig] PATCH /configs 重试仍失败: ") + coreErrorText(failure));
                // It is unknown whether the core has the patch, so the fingerprint is dropped and
                // the next setup can't be skipped as identical.
                m_appliedFingerprint.reset();
            }
        }
        // Reached by a refusal on either attempt: a 400 on the first skips the retry block, and a
        // 400 on the retry skips its log line.
        if (failure && isRefusedBody(failure)) {
            // Nothing of the patch was applied; the next setup starts a core
            // with the whole configuration.
            log(QStringLiteral("[updateConfig] PATCH /configs 被内核拒绝,未生效: ")
                + errorTextWithBody(failure).left(200));
            m_appliedFingerprint.reset();
            CoreError refused { QStringLiteral("内核拒绝了这次设置更改,未生效"), QStringLiteral("other") };
            co_return refused;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> ExternalCoreHandler::sendPatch(Json patch)
{
    // The user may have connected or disconnected while the patch waited.
    if (m_viaHelper && patch.contains("tun") && patch["tun"].is_object())
        patch["tun"]["enable"] = m_tunRequested && m_listening;
    // Throws on failure, so the lines below run only after the core has answered, and the file and
    // the fingerprint are not moved ahead of a failed patch.
    const QStringList kept = co_await patchConfigs(patch);
    // Keys the core did not take are written back all the same: the file and
    // the relaunch base carry them into the next full reload or launch.
    Json keys = Json::object();
    // Only listed keys are written here. The tun block is left out because persistTunEnable()
    // merges it into the file on its own path.
    for (const char* key : kRuntimeKeys) {
        if (patch.contains(key))
            keys[key] = patch[key];
    }
    co_await persistRuntimeKeys(keys);
    std::optional<QString> mode;
    if (patch.contains("mode") && patch["mode"].is_string())
        mode = QString::fromStdString(patch["mode"].get<std::string>());
    std::optional<bool> tunEnable;
    if (patch.contains("tun") && patch["tun"].is_object() && patch["tun"].contains("enable")
        && patch["tun"]["enable"].is_boolean())
        tunEnable = patch["tun"]["enable"].get<bool>();
    std::optional<bool> ipv6;
    if (patch.contains("ipv6") && patch["ipv6"].is_boolean())
        ipv6 = patch["ipv6"].get<bool>();
    // The effective IPv6 value and the intent are passed separately, since they differ when the
    // user wants IPv6 but the network has none.
    syncAppliedAfterHotPatch(mode, tunEnable, ipv6, m_ipv6Intent);
    if (!kept.isEmpty()) {
        // What the core runs is no longer known to match the applied setup:
        // the next setup starts a core with the whole configuration instead
        // of taking the same request as unchanged.
        log(QStringLiteral("[updateConfig] 内核未接受热改 ") + kept.join(QStringLiteral(", "))
            + QStringLiteral(",留待下次全量重载"));
        m_appliedFingerprint.reset();
    }
}

void ExternalCoreHandler::syncAppliedAfterHotPatch(const std::optional<QString>& mode, std::optional<bool> tunEnable,
                                                   std::optional<bool> ipv6, std::optional<bool> ipv6Intent)
{
    // With no applied setup, or a fingerprint already reset, there is nothing to bring up to date.
    // A reset fingerprint must stay reset, or the full reload it asks for would be lost.
    if (!m_applied || !m_appliedFingerprint)
        return;
    SharedSetup applied { nullptr, {}, m_applied->ipv6Intent };
    // The fingerprint is computed over the document, so it is unpacked first: the setup's own copy
    // if it has one, otherwise the service's packed base.
    if (m_applied->ownDocument)
        applied.config = std::make_shared<const Json>(m_applied->ownDocument->unpack());
    else if (m_coreService && !m_coreService->packedBase().isEmpty())
        applied.config = std::make_shared<const Json>(m_coreService->packedBase().unpack());
    if (!applied.config) {
        // Without its document the next setup reloads in full.
        m_appliedFingerprint.reset();
        return;
    }
    // The patched keys are kept beside the document, never written into it.
    Json& overrides = m_appliedOverrides;
    if (mode)
        overrides["mode"] = *mode;
    if (tunEnable) {
        const Json& document = *applied.config;
        // An earlier hot patch may already have changed the block, so the override is used before
        // the document. Starting from the document again would lose that change.
        const Json* current = overrides.contains("tun") ? &overrides["tun"]
            : document.contains("tun")                  ? &document["tun"]
                                                        : nullptr;
        Json tun = current && current->is_object() ? *current : Json::object();
        tun["enable"] = *tunEnable;
        overrides["tun"] = std::move(tun);
    }
    if (ipv6)
        overrides["ipv6"] = *ipv6;
    if (ipv6Intent) {
        // Written to both the kept setup and the local copy: the first serves later calls, the
        // second feeds the fingerprint below.
        m_applied->ipv6Intent = *ipv6Intent;
        applied.ipv6Intent = *ipv6Intent;
    }
    // Computed from the same document plus the overrides, so a following setup that asks for what
    // the core now runs compares as unchanged.
    m_appliedFingerprint = fingerprintOf(applied, overrides);
}

QCoro::Task<> ExternalCoreHandler::serializeRunningConfigWrite(std::function<void()> write)
{
    // Each write runs whole (read, merge, atomic replace) in one turn of the
    // event loop, after the one before it: no write ever reads the file
    // while another has read it and not yet written it back, and the launch's
    // own atomic write can never land in the middle of one.
    auto previous = m_configWriteChain;
    auto next = Completer<bool>::create();
    // The new link is published before the wait, so a writer that arrives meanwhile queues behind
    // this one and not beside it.
    m_configWriteChain = next;
    co_await previous->future();
    try {
        write();
    } catch (...) {
        // The link is completed on failure too. A link left open would block every later write,
        // and the value false does not stop the next writer, which only waits for completion.
        next->complete(false);
        throw;
    }
    next->complete(true);
}

QCoro::Task<> ExternalCoreHandler::persistRuntimeKeys(Json keys)
{
    // Captures the keys by value because the write may run later, after others in the queue.
    auto write = [this, keys] {
        // The relaunch base is patched even if there is no file path or no readable map, so a core
        // launched from it still gets the values.
        if (!keys.empty() && m_coreService)
            m_coreService->patchBase(keys);
        if (!m_runningConfigPath)
            return;
        auto document = readConfigMap(*m_runningConfigPath);
        if (!document)
            return;
        for (const auto& [key, value] : keys.items())
            (*document)[key] = value;
        writeConfigMap(*m_runningConfigPath, *document);
    };
    try {
        // Failures end here in a log line. Callers go on as if the write had worked and can't tell
        // the difference.
        co_await serializeRunningConfigWrite(write);
    } catch (...) {
        QStringList names;
        for (const auto& [key, value] : keys.items())
            names.append(QString::fromStdString(key));
        log(QStringLiteral("[core] 持久化 [") + names.join(QStringLiteral(", ")) + QStringLiteral("] 到盘失败(忽略): ")
            + coreErrorText(std::current_exception()));
    }
}

QCoro::Task<bool> ExternalCoreHandler::turnTunOffElseStopCore(QString failureLine)
{
    std::exception_ptr failure;
    try {
        // The core is patched first and the file follows, so a failed patch leaves the stored
        // state alone. Since persistTunEnable() swallows its write errors, a failure here comes in
        // practice from the patch.
        co_await patchConfigs(keyed("tun", tunBlockWith(false)));
        co_await persistTunEnable(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return false;
    log(failureLine + coreErrorText(failure));
    // With the patch failed, stopping the core is the fallback for getting TUN down. The result
    // true tells the caller that this path was taken.
    co_await stopCore();
    co_return true;
}

QCoro::Task<> ExternalCoreHandler::persistTunEnable(bool enable)
{
    auto write = [this, enable] {
        if (m_coreService)
            m_coreService->setTun(enable);
        if (!m_runningConfigPath)
            return;
        auto document = readConfigMap(*m_runningConfigPath);
        if (!document)
            return;
        const Json fileTun = document->contains("tun") ? (*document)["tun"] : Json();
        // Reads m_tunBlock when the write runs, not when it was queued, so a block changed during
        // the wait is the one that is saved.
        const Json merged = mergeTunForPersist(fileTun, m_tunBlock, enable);
        (*document)["tun"] = merged;
        // The base takes the same merged block as the file, so a relaunch and a full reload see
        // equal TUN settings.
        if (m_coreService)
            m_coreService->patchBase(keyed("tun", merged));
        writeConfigMap(*m_runningConfigPath, *document);
    };
    try {
        co_await serializeRunningConfigWrite(write);
    } catch (...) {
        log(QStringLiteral("[TUN] 持久化 tun.enable=") + (enable ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(" 到盘失败(忽略): ") + coreErrorText(std::current_exception()));
    }
}

QCoro::Task<bool> ExternalCoreHandler::reloadFullConfig()
{
    // The file is the source of the reload, so callers that want TUN on must persist it first, as
    // startListener() and selfHealReload() do.
    if (!m_runningConfigPath || !running())
        co_return false;
    try {
        QFile file(*m_runningConfigPath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const std::string text = file.readAll().toStdString();
        auto client = api();
        // The file's text is sent in the body as "payload", so the core is not given a path to
        // read.
        co_await client->send(QStringLiteral("PUT"), QStringLiteral("/configs?force=true"), keyed("payload", text));
    } catch (...) {
        log(QStringLiteral("[reloadFullConfig] 全量重应用失败: ") + errorTextWithBody(std::current_exception()));
        co_return false;
    }
    // The reload puts the core on the file's values, so the live state is replayed on top: mode,
    // IPv6, then the selections. The global seed is reset and made last, after the user's own
    // picks are back.
    co_await reapplyMode();
    co_await reapplyIpv6();
    co_await replaySelected();
    resetGlobalSeed();
    co_await seedGlobalForFlow();
    co_return true;
}

QCoro::Task<bool> ExternalCoreHandler::effectiveIpv6()
{
    // Without an intent of true the answer is false at once and the network is not probed.
    if (m_ipv6Intent != true)
        co_return false;
    // A probe supplied in the options takes the place of the built-in one.
    if (m_options.hasUsableIpv6)
        co_return co_await m_options.hasUsableIpv6();
    co_return co_await globalUnicastIpv6();
}

QCoro::Task<> ExternalCoreHandler::reapplyIpv6()
{
    if (!m_ipv6Intent || !running())
        co_return;
    try {
        // Probed again on each replay, because the network may have gained or lost IPv6 since the
        // last one.
        const bool v = co_await effectiveIpv6();
        co_await patchConfigs(keyed("ipv6", v));
        co_await persistRuntimeKeys(keyed("ipv6", v));
    } catch (...) {
        log(QStringLiteral("[reapplyIpv6] 重放 ipv6 失败(忽略,下轮再试): ") + coreErrorText(std::current_exception()));
    }
}

// Listener switch

QCoro::Task<bool> ExternalCoreHandler::startListener()
{
    if (!running())
        co_return false;
    // The full reload is skipped when TUN is not requested, or when the listener is on with TUN
    // already live.
    if (m_tunRequested && !(m_listening && m_tunLive)) {
        // stopListener() raises this counter. Comparing it after the reload shows whether the user
        // disconnected during the wait.
        const int generation = m_listenGeneration;
        // Set before the first wait, because sendPatch() reads it: a patch sent during the reload
        // would otherwise switch TUN off again.
        m_listening = true;
        std::exception_ptr failure;
        try {
            // Must come before the reload, which sends the file's text and would otherwise carry
            // the old enable value.
            co_await persistTunEnable(true);
            const bool ok = co_await reloadFullConfig();
            // The flags are left alone here: stopListener() has already set them, and undoing or
            // confirming the start would overwrite its result.
            if (m_listenGeneration != generation) {
                log(QStringLiteral("[startListener] 重载期间连接已被取消,放弃这次结果"));
                co_return false;
            }
            m_tunLive = ok;
            if (!ok) {
                log(QStringLiteral("[startListener] 全量重应用失败,交上层整重启"));
                // The start is rolled back in memory and in the file, so a later launch does not
                // bring TUN up while disconnected.
                m_listening = false;
                co_await persistTunEnable(false);
                co_return false;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log(QStringLiteral("[startListener] TUN 全量重应用异常,交上层整重启: ") + coreErrorText(failure));
            m_listening = false;
            m_tunLive = false;
            co_await persistTunEnable(false);
            co_return false;
        }
    }
    m_listening = true;
    if (isGlobalMode()) {
        auto seeded = std::make_shared<bool>(false);
        detach(seedingThenMark(seeded));
        QElapsedTimer waited;
        waited.start();
        // Waits in steps of 50 ms for at most about 3 seconds. Seeding that takes longer goes on
        // in the background, and the start still counts as successful.
        while (!*seeded && waited.elapsed() < 3000)
            co_await sleepFor(std::chrono::milliseconds(50));
    }
    co_return true;
}

QCoro::Task<> ExternalCoreHandler::seedingThenMark(std::shared_ptr<bool> done)
{
    // If seeding throws, the flag stays false and the waiting loop in startListener() ends by its
    // time limit. The shared pointer keeps the flag valid after that method has returned.
    co_await ensureGlobalSeeded();
    *done = true;
}

QCoro::Task<bool> ExternalCoreHandler::stopListener()
{
    // Raised before any wait, so a start still in its reload sees the change when it resumes.
    ++m_listenGeneration;
    m_listening = false;
    m_tunLive = false;
    // With no core to patch, it is enough to correct the file and the relaunch base.
    if (m_tunRequested && !running()) {
        co_await persistTunEnable(false);
    } else if (m_tunRequested) {
        co_await turnTunOffElseStopCore(QStringLiteral("[stopListener] TUN PATCH off 失败,回退停核: "));
    }
    co_return true;
}

void ExternalCoreHandler::onServiceState(MihomoState state)
{
    // The previous state is kept to tell a core that died while running from one that crashed
    // without having run.
    const MihomoState previous = std::exchange(m_previousState, state);
    auto service = m_coreService;
    if (state == MihomoState::running) {
        m_deadTimer.stop();
        m_crashedSince.reset();
        subscribeStreams();
        resetGlobalSeed();
        // A relaunched core may carry TUN from its base although the user has disconnected, so
        // this check is started before the replay.
        detach(enforceTunOffIfDisconnected());
        m_pendingMode.reset();
        detach(replayAfterRelaunch());
    } else if (state == MihomoState::crashed && service) {
        const CoreDiagnosticTags tags = service->diagnosticTags();
        // Only the step from running to crashed is logged and considered for a report. Repeated
        // crashed states still reach the timer below.
        if (previous == MihomoState::running) {
            log(QStringLiteral("[core] 运行中内核崩溃/失联: ")
                + service->launcherError().value_or(QStringLiteral("无原因")) + QStringLiteral(" | exit=")
                + tags.value(QStringLiteral("core_exit_code"), QStringLiteral("?")) + QStringLiteral(" probe=")
                + tags.value(QStringLiteral("core_last_probe_error"), QStringLiteral("?")));
            if (m_hooks && m_hooks->isConnected()) {
                CrashTags crashTags;
                for (auto it = tags.begin(); it != tags.end(); ++it)
                    crashTags.append({ it.key(), it.value() });
                CrashReporter::instance().reportIssue(QStringLiteral("core_crashed_while_connected"),
                                                      coreCrashDetail(tags), std::nullopt, crashTags);
            }
        }
        // Keeps the time of the first crash through repeated ones; reaching the running state
        // clears it.
        if (!m_crashedSince)
            m_crashedSince = now();
        armCoreDeadTimer(service, m_options.deadWatchdog);
    }
}

QCoro::Task<> ExternalCoreHandler::replayAfterRelaunch()
{
    co_await reapplyMode();
    co_await reapplyIpv6();
    co_await replaySelected();
    co_await ensureGlobalSeeded();
}

// TUN reconcile and self-heal

void ExternalCoreHandler::startTunReconcile()
{
    // Stopped first, so a repeated call starts a fresh interval, and a call without the helper
    // leaves the timer off.
    m_reconcileTimer.stop();
    if (m_viaHelper)
        m_reconcileTimer.start(m_options.reconcileInterval);
}

void ExternalCoreHandler::stopTunReconcile()
{
    m_reconcileTimer.stop();
}

QCoro::Task<> ExternalCoreHandler::reconcilePass()
{
    // The pass is suspended while it waits for the core, and the timer may fire again meanwhile.
    // The busy flag turns that second pass away.
    if (!running() || !m_listening || m_reconcileBusy)
        co_return;
    m_reconcileBusy = true;
    try {
        const auto reply = co_await fetchProxies();
        // A missing or malformed reply becomes an empty object, in which no group is found, so it
        // is not mistaken for drift.
        const Json proxies = reply && reply->contains("proxies") && (*reply)["proxies"].is_object()
            ? (*reply)["proxies"]
            : Json::object();
        bool drift = false;
        for (auto it = m_selectedMap.begin(); it != m_selectedMap.end() && !drift; ++it) {
            const auto found = proxies.find(it->first.toStdString());
            if (found == proxies.end() || !found->is_object())
                continue;
            const Json& group = *found;
            if (!group.contains("type") || group["type"] != "Selector")
                continue;
            const std::string pick = it->second.toStdString();
            // A stored pick that the group no longer offers is skipped. Replaying it could not
            // succeed and would count as drift on each pass.
            if (group.contains("all") && group["all"].is_array()
                && std::find(group["all"].begin(), group["all"].end(), Json(pick)) == group["all"].end())
                continue;
            if (!group.contains("now") || !group["now"].is_string() || group["now"].get<std::string>().empty())
                continue;
            // With a stored pick "x" that the group still offers, a current "y" is drift and ends
            // the loop, since one mismatch is enough to replay everything.
            drift = group["now"].get<std::string>() != pick;
        }
        bool recover = drift;
        // With no stored pick for GLOBAL there is nothing to compare, so a built-in outbound as
        // its current choice is taken as the sign of a lost seed.
        if (!drift && !m_selectedMap.contains(QStringLiteral("GLOBAL"))) {
            const auto global = proxies.find("GLOBAL");
            if (global != proxies.end() && global->is_object() && global->contains("now")
                && (*global)["now"].is_string()) {
                const QString now = QString::fromStdString((*global)["now"].get<std::string>()).toUpper();
                static const QStringList builtIn { "DIRECT", "REJECT", "REJECT-DROP", "COMPATIBLE", "PASS" };
                // Limits this rescue to one in 60 seconds: a second hit after 45 seconds is
                // ignored, one after 61 seconds is acted on. It keeps a GLOBAL that stays on a
                // built-in from causing a replay at each pass.
                const bool recent = m_lastGlobalRescue && m_lastGlobalRescue->secsTo(this->now()) <= 60;
                if (builtIn.contains(now) && !recent) {
                    m_lastGlobalRescue = this->now();
                    recover = true;
                }
            }
        }
        if (recover) {
            log(QStringLiteral("[TUN reconcile] 核选择漂移(疑似 helper 静默重启),重放模式+选择+兜底"));
            subscribeStreams();
            co_await reapplyMode();
            co_await replaySelected();
            co_await seedGlobalIfNeeded();
        }
    } catch (...) {
        logIgnoredFailure(u"TUN reconcile");
    }
    // Reached after an exception too, because the handler above swallows it. A flag left set would
    // end reconciling for good.
    m_reconcileBusy = false;
}

void ExternalCoreHandler::maybeSelfHealTun(const QString& line)
{
    if (!line.contains(QLatin1String("Start TUN listening error")) && !line.contains(QLatin1String("TUN is off:")))
        return;
    if (!m_tunRequested || !m_listening)
        return;
    const QDateTime now = this->now();
    // Lines within 10 seconds of the last accepted one are dropped without moving the timestamp,
    // so a burst of errors from one failure costs one attempt.
    if (m_lastSelfHeal && m_lastSelfHeal->msecsTo(now) < 10000)
        return;
    // A gap of more than 60 seconds starts a new series. Errors at 0, 15, 30 and 45 seconds give
    // three reloads and then the give-up; errors at 0 and 70 seconds are both a first attempt.
    if (!m_lastSelfHeal || m_lastSelfHeal->msecsTo(now) > 60000)
        m_selfHealCount = 0;
    m_lastSelfHeal = now;
    if (m_selfHealCount < 3) {
        ++m_selfHealCount;
        log(QStringLiteral("[tun-selfheal] 捕获 \"Start TUN listening error\" → 全量重应用(第 ")
            + QString::number(m_selfHealCount) + QStringLiteral("/3 次)"));
        detach(selfHealReload());
        return;
    }
    log(QStringLiteral("[tun-selfheal] 连续 3 次重应用仍报错 → 停止自愈,静默回退断开态"));
    CrashReporter::instance().reportIssue(QStringLiteral("tun_zero_speed"), QStringLiteral("selfheal_exhausted x3"));
    // Cleared so that a later connection starts with all three attempts.
    m_selfHealCount = 0;
    detach(disconnectQuietly(QStringLiteral("[tun-selfheal] 回退断开态失败(忽略): ")));
}

QCoro::Task<> ExternalCoreHandler::selfHealReload()
{
    if (!m_tunRequested || !m_listening)
        co_return;
    // Writes enable=true first, because the reload sends what the file holds.
    co_await persistTunEnable(true);
    const bool ok = co_await reloadFullConfig();
    log(QStringLiteral("[tun-selfheal] 全量重应用") + (ok ? QStringLiteral("已下发") : QStringLiteral("下发失败")));
}

QCoro::Task<> ExternalCoreHandler::enforceTunOffIfDisconnected()
{
    // Acts only when TUN was requested but the listener is off; a connected session keeps its TUN.
    if (m_listening || !m_tunRequested)
        co_return;
    try {
        co_await patchConfigs(keyed("tun", tunBlockWith(false)));
        co_await persistTunEnable(false);
        log(QStringLiteral("[core] 自愈后核带着 TUN 起来但界面已断开 → 已关 TUN"));
    } catch (...) {
        log(QStringLiteral("[core] 自愈后关 TUN 失败: ") + coreErrorText(std::current_exception()));
    }
}

} // namespace kestivo
