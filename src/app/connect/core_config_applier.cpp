/*
 * Takes the current profile through refresh, TUN authorisation, preparation and node check into
 * the core. setupClashConfig wraps these steps and answers a body that does not decode with one
 * re-import; the debounced form runs the same path in the background and hands a failure to
 * resetIfConnectedCoreDead. Most steps suspend, so state read before one may be out of date after
 * it, and the profile is looked up again where that matters.
 */
#include "app/connect/core_config_applier.h"

#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/profiles/subscription_refresh_failed.h"
#include "common/async/detached_task.h"
#include "common/async/owner_gone.h"
#include "common/humanize_error.h"
#include "common/log/reported_error.h"
#include "common/security/encrypted_profile_io.h"
#include "core/facade/mihomo_core.h"
#include "core/mihomo/core_error.h"
#include "models/profile.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/config_sanity.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

bool isFormatError(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so no error is answered here as no format error.
    if (!error)
        return false;
    // The type behind an exception_ptr shows only when it is thrown again; the last handler keeps
    // all other types from leaving this function.
    try {
        std::rethrow_exception(error);
    } catch (const ProfileFormatError&) {
        return true;
    } catch (const Json::parse_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

CoreConfigApplier::CoreConfigApplier(AppController& controller)
    : m_controller(controller)
{ }

QCoro::Task<std::optional<ProxyChainApplyResult>> CoreConfigApplier::setupClashConfig()
{
    // C++ allows no co_await inside a catch handler, so the error is stored and the re-import
    // awaited after the block.
    std::exception_ptr failure;
    try {
        std::optional<ProxyChainApplyResult> chains = co_await setupClashConfigInner();
        co_return chains;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isFormatError(failure))
        std::rethrow_exception(failure);
    m_controller.log(QStringLiteral("[setup] decrypt failed: ") + errorText(failure)
                     + QStringLiteral(" — attempting auto re-import"));
    ReimportResult reimport = co_await m_controller.profiles().tryAutoReimportSubscription();
    if (reimport.done)
        co_return std::move(reimport.chains);
    // When the re-import did not get done, the caller sees the error that started it.
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<ProxyChainApplyResult>> CoreConfigApplier::setupClashConfigInner()
{
    const auto& services = m_controller.services();
    if (const auto profile = m_controller.currentProfile(); profile && services.checkAndUpdate) {
        std::exception_ptr failure;
        try {
            co_await services.checkAndUpdate(*profile);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Errors other than network ones go on unchanged, so a format error here can still
            // reach the re-import in setupClashConfig. A network error is wrapped in a type of its
            // own, by which the connect picks its message.
            if (!isSubscriptionNetworkFailure(failure))
                std::rethrow_exception(failure);
            m_controller.log(QStringLiteral("[setup] 连接前重拉订阅失败(网络): ")
                             + ReportedError::from(failure).typeName);
            m_controller.reportIssue(QStringLiteral("subscription_import_failed"),
                                     QStringLiteral("networkError|connect_path"));
            throw SubscriptionRefreshFailed(failure);
        }
    }
    auto& holders = m_controller.holders();
    ClashConfig patch = holders.get(patchClashConfigProvider).state();
    const bool tun = co_await requestAdmin(patch.tun.enable);
    // Changes this local copy only: with a wish of true and an answer of false the core is
    // prepared without TUN, while the stored setting stays true.
    patch.tun.enable = tun;
    const Config config = m_controller.global().config();
    // Kept to tell after the preparation whether the same profile is still current. If another one
    // took its place, the prepared selection stays, as the new profile's picks belong to other
    // nodes.
    const std::optional<QString> profileId = config.currentProfileId;
    PreparedSetup prepared = co_await m_controller.pipeline().prepareSetup(config, patch);
    // Checked before setupConfig, so a configuration without real nodes is never handed to the
    // core.
    if (!rawConfigHasRealNodes(prepared.params.config)) {
        m_controller.log(QStringLiteral("[setup] 配置里没有真节点,放弃起核"));
        throw ProfileHasNoNodes();
    }
    // A pick made while the document was prepared may have gone to the core
    // this set-up replaces: the new core starts with the selection as it is
    // now, not as it was when the preparation began.
    if (const auto profile = m_controller.currentProfile(); profile && profile->id == profileId)
        prepared.params.selectedMap = SmartGroup::dropSmartPins(profile->selectedMap, prepared.params.config);
    const std::optional<CoreError> refused = co_await m_controller.core().setupConfig(std::move(prepared.params));
    const auto profile = m_controller.currentProfile();
    // StatusController::connectSequence compares this stamp with the profile's own to find out
    // whether the core runs an older body. Without a profile it is empty, and the comparison is
    // skipped.
    m_controller.status().setAppliedProfileModified(profile ? m_controller.profileLastModified(*profile)
                                                            : std::nullopt);
    if (refused)
        throw CoreSetupException(*refused);
    co_return std::move(prepared.chains);
}

void CoreConfigApplier::setupClashConfigDebounce()
{
    auto& debouncer = m_controller.debouncer();
    // The set-up reads the settings when it runs, so the smaller update still waiting is dropped
    // in its favour.
    debouncer.cancel(FunctionTag::updateClashConfig);
    debouncer.call(FunctionTag::setupClashConfig, [this] {
        // The applier is a parameter, not a capture: the lambda is gone by
        // the time the set-up ends.
        auto run = [](CoreConfigApplier* self) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await self->setupClashConfig();
            } catch (...) {
                // A set-up whose owner went (a session ended) leaves the core alone.
                if (isOwnerGone(std::current_exception()))
                    throw;
                failure = std::current_exception();
            }
            if (failure)
                co_await self->resetIfConnectedCoreDead(QStringLiteral("setup-debounce"), failure);
        };
        detachTask(run(this));
    });
}

QCoro::Task<> CoreConfigApplier::resetIfConnectedCoreDead(QString tag, std::exception_ptr error, bool insideLock)
{
    const QString area = QLatin1Char('[') + tag + QLatin1Char(']');
    m_controller.log(area + QStringLiteral(" 后台重建配置失败: ") + errorText(error));
    try {
        // No start time means not connected, so there is no connected state to go back from.
        if (!m_controller.lifecycle().startTime())
            co_return;
        // A core that is still alive keeps its connection even though the rebuild failed.
        if (m_controller.core().isInit())
            co_return;
        // A caller already on the serial chain has to set insideLock: updateStatus would queue
        // behind that caller and wait for it, while the caller waits here, and neither would end.
        m_controller.log(area + QStringLiteral(" 已连接中内核已停 → 静默回退断开态"));
        if (insideLock)
            co_await m_controller.status().updateStatusBody(false, false);
        else
            co_await m_controller.status().updateStatus(false);
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        m_controller.log(area + QStringLiteral(" 回退断开态失败(忽略): ") + errorText(std::current_exception()));
    }
}

QCoro::Task<bool> CoreConfigApplier::requestAdmin(bool enable)
{
    co_return co_await m_controller.requestAdmin(enable);
}

} // namespace kestivo
