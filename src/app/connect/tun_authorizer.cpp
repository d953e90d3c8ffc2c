/*
 * Turns the wish for TUN into the switch that takes effect. requestAdmin() lets one decision run
 * at a time; decide() may ask the user and hand over to install(), and the result ends in
 * realTunEnableProvider. The path is steered by m_tunAdminDenied, which starts set and, while set,
 * rules out prompting and installing: updateTun() clears it before TUN goes on, an accepted offer
 * in confirmUpgrade() clears it too, and a refusal, a failed installation or
 * uninstallTunComponent() sets it. Work on the service goes to the m_helper functions first and to
 * the desktop objects when those are empty.
 */
#include "app/connect/tun_authorizer.h"

#include "app/controller/app_controller.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/humanize_error.h"
#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "desktop/helper_installer.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

using ControllerServicesShowMessage = decltype(ControllerServices::showMessage);

namespace {

/// The non-cancelable failure dialog, not waited for.
QCoro::Task<> showFailureDialog(ControllerServicesShowMessage show, QString title, QString message)
{
    // The task is detached and can outlive the expression that started it, so the texts are held
    // by value and moved on.
    co_await show(std::move(title), std::move(message), std::nullopt, false);
}

} // namespace

QString tunInstallFailureText(const QString& hint, const std::optional<QString>& reason)
{
    const QString shown = reason && !reason->isEmpty() ? *reason : QStringLiteral("install");
    return hint + QStringLiteral("\n\n(") + shown + QStringLiteral(")");
}

TunAuthorizer::TunAuthorizer(AppController& controller)
    : m_controller(controller)
{ }

QString TunAuthorizer::text(const QString& key) const
{
    return appLocalizations().text(key);
}

void TunAuthorizer::notice(const QString& key, int kind) const
{
    m_controller.showNotifier(text(key), ToastKind(kind));
}

QCoro::Task<bool> TunAuthorizer::checkIsAdmin()
{
    if (m_helper.checkIsAdmin)
        co_return co_await m_helper.checkIsAdmin();
    if (const auto& check = m_controller.services().checkIsAdmin)
        co_return co_await check();
    co_return false;
}

QCoro::Task<bool> TunAuthorizer::requestAdmin(bool enable)
{
    // A caller that joins gets the running decision's answer even when it asked for the opposite:
    // a call with false during a run with true can return true.
    if (m_requestAdminInFlight) {
        const auto running = m_requestAdminInFlight;
        co_return co_await running->future();
    }
    const auto done = Completer<bool>::create();
    m_requestAdminInFlight = done;
    bool value = false;
    try {
        value = co_await decide(enable);
    } catch (...) {
        // decide() writes the effective switch as its last step, so after an error it is set to
        // false here, matching the value returned.
        m_controller.log(QStringLiteral("[tun] 授权流程异常,TUN 保持关闭: ") + errorText(std::current_exception()));
        m_controller.holders().get(realTunEnableProvider).setValue(false);
    }
    // Cleared before completing, so that a waiter which asks again on waking starts a new decision
    // and does not join the finished one.
    m_requestAdminInFlight.reset();
    done->complete(value);
    co_return value;
}

QCoro::Task<bool> TunAuthorizer::decide(bool enable)
{
    auto& realTun = m_controller.holders().get(realTunEnableProvider);
    const bool current = realTun.state();
    bool value = enable;
    // Holds just for a wish of true while TUN is not in effect. With enable=false, or with both
    // true, the wish goes straight to the write below and the helper is not asked.
    if (enable != current && !current) {
        const bool admin = co_await checkIsAdmin();
        if (m_tunAdminDenied) {
            // After a denial a running helper is still enough to turn TUN on; without one the
            // answer is false, with no dialog and no installation.
            value = admin && enable;
        } else {
            // Consent given in the upgrade offer replaces this dialog once and is used up here. A
            // running helper needs no dialog either, but agreed stays true, so install() still
            // runs and its result decides.
            const bool prompt = !admin && !m_tunInstallPreconfirmed;
            m_tunInstallPreconfirmed = false;
            bool agreed = true;
            if (prompt) {
                co_await m_controller.services().showWindow();
                const QString title = text(QStringLiteral("tunInstallTitle"));
                const QString message = text(QStringLiteral("tunInstallMessageWindows"));
                const QString confirm = text(QStringLiteral("tunInstallConfirm"));
                const std::optional<bool> answer
                    = co_await m_controller.services().showMessage(title, message, confirm, true);
                // A dismissed dialog gives an empty answer, which does not equal true and so
                // counts as a refusal.
                agreed = answer == true;
            }
            value = false;
            if (agreed)
                value = co_await install();
            // install() records its own failures; this covers the refusal, where it did not run.
            if (!agreed) {
                m_tunAdminDenied = true;
                notice(QStringLiteral("tunAuthDenied"), int(ToastKind::error));
            }
        }
    }
    realTun.setValue(value);
    co_return value;
}

QCoro::Task<bool> TunAuthorizer::install()
{
    notice(QStringLiteral("tunInstalling"), int(ToastKind::info));
    // Stays at error when there is neither a hook nor an installer, which leads to the failure
    // dialog below.
    AuthorizeCode code = AuthorizeCode::error;
    if (m_helper.authorizeCore)
        code = co_await m_helper.authorizeCore();
    else if (HelperInstaller* installer = m_controller.desktop().installer)
        code = co_await installer->authorizeCore();
    switch (code) {
    case AuthorizeCode::none:
        // Accepted without a second helper check or a success toast, and the applied configuration
        // stays valid.
        co_return true;
    case AuthorizeCode::success: {
        // A finished installation does not prove that the service runs, so the helper is asked
        // again before TUN is allowed.
        const bool running = co_await checkIsAdmin();
        if (running) {
            // The next set-up starts a new core through the helper even with
            // an unchanged configuration.
            m_controller.core().invalidateAppliedConfig();
            notice(QStringLiteral("tunInstallDone"), int(ToastKind::success));
            co_return true;
        }
        m_tunAdminDenied = true;
        notice(QStringLiteral("tunStartFailedService"), int(ToastKind::error));
        m_controller.reportIssue(QStringLiteral("tun_helper_start_failed"), QString());
        co_return false;
    }
    case AuthorizeCode::cancelled:
        m_tunAdminDenied = true;
        notice(QStringLiteral("tunAuthDenied"), int(ToastKind::error));
        co_return false;
    case AuthorizeCode::error:
        break;
    }
    // Reached through the error case; the three other cases have returned above.
    m_tunAdminDenied = true;
    std::optional<QString> reason;
    if (m_helper.lastPingFailure)
        reason = m_helper.lastPingFailure();
    else if (HelperClient* helper = m_controller.desktop().helper)
        reason = helper->lastHelperError();
    // Not awaited, so that requestAdmin() and the callers joined to it get their false while the
    // dialog is still open.
    detachTask(showFailureDialog(m_controller.services().showMessage, text(QStringLiteral("tunInstallFailedTitle")),
                                 tunInstallFailureText(text(QStringLiteral("tunInstallFailedHint")), reason)));
    const QString detail
        = QStringLiteral("linux|") + (reason && !reason->isEmpty() ? *reason : QStringLiteral("install"));
    m_controller.reportIssue(QStringLiteral("tun_helper_install_failed"), detail);
    co_return false;
}

void TunAuthorizer::updateTun()
{
    auto& patch = m_controller.holders().get(patchClashConfigProvider);
    // Read before the flip: off at this point means TUN is being switched on, so an earlier denial
    // is forgotten and decide() may prompt again. Switching off leaves the denial as it is.
    if (!m_controller.global().config().patchClashConfig.tun.enable)
        resetTunAdminDenied();
    patch.updateState([](const ClashConfig& config) {
        return config.copyWith([](ClashConfig& c) { c.tun.enable = !c.tun.enable; });
    });
    m_controller.savePreferencesDebounce();
}

QCoro::Task<> TunAuthorizer::offerHelperUpgradeIfNeeded()
{
    if (m_helperUpgradeOffered || m_helperUpgradeChecking)
        co_return;
    // The offer is meant for a wish without effect: TUN is on in the configuration while the
    // effective switch is off.
    if (!m_controller.global().config().patchClashConfig.tun.enable)
        co_return;
    if (m_controller.holders().get(realTunEnableProvider).state())
        co_return;
    bool installedHere = false;
    if (m_helper.hasHelperAuthMarker)
        installedHere = m_helper.hasHelperAuthMarker();
    else if (HelperClient* helper = m_controller.desktop().helper)
        installedHere = helper->hasHelperAuthMarker();
    if (!installedHere)
        co_return;
    // Set before the first suspension, so that a second call during the checks or the dialog
    // returns at the top. Both ways out must clear it, or a dismissed offer could not come again.
    m_helperUpgradeChecking = true;
    try {
        co_await confirmUpgrade();
    } catch (...) {
        m_helperUpgradeChecking = false;
        throw;
    }
    m_helperUpgradeChecking = false;
}

QCoro::Task<> TunAuthorizer::confirmUpgrade()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Gives a service that is still starting some time: with the default pause the three
        // checks are spread over 2 s, plus the time they take themselves.
        if (attempt > 0)
            co_await sleepFor(m_helper.upgradeCheckPause);
        const bool running = co_await checkIsAdmin();
        if (running)
            co_return;
    }
    if (m_helperUpgradeOffered)
        co_return;
    co_await m_controller.services().showWindow();
    const QString title = text(QStringLiteral("tunUpgradeTitle"));
    const QString message = text(QStringLiteral("tunUpgradeMessageWindows"));
    const QString confirm = text(QStringLiteral("tunUpgradeConfirm"));
    const std::optional<bool> answer = co_await m_controller.services().showMessage(title, message, confirm, true);
    if (!answer)
        co_return; // dismissed: the offer may come again
    // Yes and no both end the offer for the lifetime of this object, as nothing clears the flag
    // again.
    m_helperUpgradeOffered = true;
    if (*answer) {
        // Both steps are needed: with the denial still set decide() would not reach install(), and
        // without the preconfirmation it would ask for the same consent twice.
        m_tunInstallPreconfirmed = true;
        resetTunAdminDenied();
        m_controller.setupClashConfigDebounce();
    }
}

QCoro::Task<bool> TunAuthorizer::uninstallTunComponent()
{
    // Set first, so that a decision begun during the awaits below does not install the service
    // again.
    m_tunAdminDenied = true;
    if (m_controller.global().config().patchClashConfig.tun.enable) {
        m_controller.holders().get(patchClashConfigProvider).updateState([](const ClashConfig& config) {
            return config.copyWith([](ClashConfig& c) { c.tun.enable = false; });
        });
        m_controller.savePreferencesDebounce();
    }
    // A set-up or update still waiting in the debouncer could otherwise run in the middle of the
    // removal.
    m_controller.debouncer().cancel(FunctionTag::setupClashConfig);
    m_controller.debouncer().cancel(FunctionTag::updateClashConfig);
    // Stopping the core is best effort: its answer is not read, and an error does not keep the
    // removal from going ahead.
    try {
        if (m_helper.stopCoreByHelper)
            co_await m_helper.stopCoreByHelper();
        else if (HelperClient* helper = m_controller.desktop().helper)
            co_await helper->stopCoreByHelper();
    } catch (...) {
        // Nothing may be running there.
    }
    bool ok = false;
    if (m_helper.uninstallHelper)
        ok = co_await m_helper.uninstallHelper();
    else if (HelperInstaller* installer = m_controller.desktop().installer)
        ok = co_await installer->uninstallHelper();
    // The core was just told to stop, so an unchanged configuration must not count as already
    // applied in the set-up below.
    m_controller.core().invalidateAppliedConfig();
    try {
        co_await m_controller.setupClashConfig();
    } catch (...) {
        // The result speaks for the removal alone; a failed restart is logged and does not change
        // it.
        m_controller.log(QStringLiteral("[helper] 卸载后重起内核失败: ") + errorText(std::current_exception()));
    }
    co_return ok;
}

} // namespace kestivo
