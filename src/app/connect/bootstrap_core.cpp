/*
 * Sets the core up with the built-in fallback proxy while there is no profile and no connection.
 * Requests pass through the hold count and the running flag before a run starts, and a run asks
 * idle() again after each long step, since a sign-in or a connect can come in between. The flags
 * are plain members without a lock, so calls belong on one thread.
 */
#include "app/connect/bootstrap_core.h"

#include "app/connect/core_config_applier.h"
#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "common/async/owner_gone.h"
#include "core/facade/mihomo_core.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

BootstrapCore::BootstrapCore(AppController& controller)
    : m_controller(controller)
{ }

bool BootstrapCore::idle() const
{
    return !m_controller.currentProfile() && !m_controller.holders().get(runTimeProvider).state();
}

QCoro::Task<> BootstrapCore::ensureBootstrapCore()
{
    // A held request is only remembered and returns at once, so its caller can't take the return
    // as a sign that the core is up.
    if (m_holds >= 1) {
        m_deferred = true;
        co_return;
    }
    if (m_running) {
        m_rerun = true;
        co_return;
    }
    m_running = true;
    try {
        do {
            // Cleared before the run, so that a request arriving during it is seen afterwards.
            // Three requests during one run set the flag three times and cause one more run.
            m_rerun = false;
            co_await ensureBootstrapCoreOnce();
        } while (m_rerun);
    } catch (...) {
        // Left set, the flag would turn every later request into a mere rerun mark, and no run
        // would start again.
        m_running = false;
        throw;
    }
    m_running = false;
}

void BootstrapCore::holdBootstrapCore(bool hold)
{
    if (hold) {
        ++m_holds;
        return;
    }
    // A release without a hold leaves the count at 0. With two holds, the first release gives 1
    // and starts nothing; the second gives 0 and starts the deferred run.
    if (m_holds > 0)
        --m_holds;
    if (m_holds == 0 && m_deferred) {
        m_deferred = false;
        detachTask(ensureBootstrapCore());
    }
}

QCoro::Task<> BootstrapCore::ensureBootstrapCoreOnce()
{
    try {
        if (!idle())
            co_return;
        auto& pipeline = m_controller.pipeline();
        const ClashConfig patch = m_controller.holders().get(patchClashConfigProvider).state();
        const std::optional<Json> config = co_await pipeline.bootstrapConfig(patch);
        const QString testUrl = m_controller.global().config().appSetting.testUrl;
        // Without a fallback configuration the core could keep the nodes of its last set-up, so a
        // skeleton takes their place.
        if (!config && m_controller.core().lastSetupHadNodes()) {
            if (idle()) {
                SetupParams skeleton;
                skeleton.config = ClashSetupPipeline::bootstrapSkeleton(enumJsonName(patch.externalController));
                skeleton.testUrl = testUrl;
                skeleton.ipv6Intent = false;
                co_await m_controller.core().setupConfig(skeleton);
                m_controller.log(QStringLiteral("[bootstrap] 已登出且没有内置代理:内核已停,不留上一个账号的节点"));
            }
            co_return;
        }
        if (!config) {
            // Logged once per object, as each further run can end up here again.
            if (!m_noNodeLogged && pipeline.currentApiFallbackNodeYaml()) {
                m_noNodeLogged = true;
                m_controller.log(QStringLiteral(
                    "[bootstrap] OSS 里没有节点格式的内置代理(没配或配的是 socks5 地址),未登录时不起内核"));
            }
            co_return;
        }
        // Building the configuration took time; a profile or a connection that came meanwhile must
        // not be overwritten.
        if (idle()) {
            SetupParams params;
            params.config = *config;
            params.testUrl = testUrl;
            params.ipv6Intent = false;
            const std::optional<CoreError> refused = co_await m_controller.core().setupConfig(params);
            if (refused)
                m_controller.log(QStringLiteral("[bootstrap] 起核失败(不影响登录,只是没有内置代理兜底): ")
                                 + refused->message.left(200) + QStringLiteral(" [")
                                 + refused->errClass.value_or(QStringLiteral("unknown")) + QLatin1Char(']'));
            else
                m_controller.log(QStringLiteral("[bootstrap] 未登录:内核已带内置代理入口启动"));
        }
        // Also reached when the check above found the client no longer idle. A sign-in during the
        // set-up would otherwise stay on the bootstrap configuration.
        if (m_controller.currentProfile()) {
            m_controller.log(QStringLiteral("[bootstrap] 起核期间已登录,重新套用订阅配置"));
            m_controller.applyProfileDebounce(true);
        }
    } catch (...) {
        // The pipeline gone with its session: nothing to skip, nothing to log.
        if (isOwnerGone(std::current_exception()))
            throw;
        // Other failures end in this line, so the loop in ensureBootstrapCore still gets to a
        // rerun that was asked for.
        m_controller.log(QStringLiteral("[bootstrap] 跳过: ") + errorText(std::current_exception()));
    }
}

} // namespace kestivo
