// Sign-out in its three modes and the clean-up of everything the account
// left behind: every step is guarded, so one failure never stops the rest.

#include "account/config/board_config.h"
#include "account/services/board_sdk_provider.h"
#include "account/session/board_user_auth_notifier.h"
#include "account/session/sign_in_messages.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/token_manager.h"
#include "common/async/detached_task.h"
#include "common/async/neighbour_task.h"
#include "common/localized_text_source.h"
#include "common/pending_core_wipe.h"
#include "common/storage/profile_paths.h"
#include "common/text_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestivo::account {

namespace {

// Names the preference that remembers whose clean-up a session-only sign-out put off. Step 3 of
// logoutSteps writes or removes it, and runDeferredCleanupIfAccountChanged consumes it.
const QString kDeferredCleanupEmail = QStringLiteral("deferred_account_cleanup_email");

// An exception text may quote a proxy address together with its user name and password, so it is
// scrubbed before it reaches a log line.
QString errorOf(const std::exception& e)
{
    return stripAddressCredentials(QString::fromUtf8(e.what()));
}

/// Removes a directory with its contents; a failure names what stayed.
void removeTree(const QString& path)
{
    // A directory that does not exist counts as removed. The exception carries only the last path
    // component, not the full path.
    QDir dir(path);
    if (!dir.exists())
        return;
    if (!dir.removeRecursively())
        throw std::runtime_error("could not remove " + QFileInfo(path).fileName().toStdString());
}

} // namespace

// Settles the mode, then runs logoutSteps while m_sessionsEnding is raised. A counter rather than
// a flag lets overlapping sign-outs each take back only their own mark. With keepSession the
// counter stays untouched, because no session ends.
QCoro::Task<> BoardUserAuthNotifier::logout(LogoutOptions options)
{
    const bool sessionOnly
        = options.sessionOnly.value_or(options.tokenExpired && state().email && !state().email->isEmpty());
    // Taken before the first wait, since the notifier may be destroyed while the steps are
    // suspended; the catch block asks it before touching a member.
    const OwnerWatch watch = m_owner.watch();
    const bool ending = !options.keepSession;
    if (ending)
        ++m_sessionsEnding;
    try {
        co_await logoutSteps(options.keepSession, sessionOnly, options.tokenExpired);
    } catch (...) {
        if (ending && !watch.gone())
            --m_sessionsEnding;
        throw;
    }
    if (ending)
        --m_sessionsEnding;
}

// Two switches select the steps. "full" covers connection, profiles, core files and caches;
// "!keepSession" covers the token, the records and the published state. An expired session runs
// only the second group, the deferred clean-up only the first, and an ordinary sign-out both.
QCoro::Task<> BoardUserAuthNotifier::logoutSteps(bool keepSession, bool sessionOnly, bool tokenExpired)
{
    // A neighbour gone meanwhile ends its step (neighbourStep): the rest of
    // the sign-out goes on, as after a failed step.
    const bool full = !sessionOnly;
    // 1, 2: before the first wait, so late work of the old session publishes nothing.
    if (!tokenExpired)
        m_log.info(QStringLiteral("用户登出"));
    else if (sessionOnly)
        m_log.info(QStringLiteral("登录已过期:结束会话,连接和订阅保留"));
    else
        m_log.info(QStringLiteral("因token过期，清理账户数据"));
    // Has to precede the first co_await: work begun under the old generation can then tell that
    // its session is over. The deferred clean-up leaves the number alone, because the new
    // account's session is running.
    if (!keepSession)
        ++m_sessionGeneration;
    const std::optional<QString> email = state().email;

    // 3
    try {
        // A session-only end records whose data stays behind. A full sign-out does that clean-up
        // itself, so it drops an earlier record, which would otherwise trigger a second one at the
        // next sign-in.
        if (sessionOnly)
            co_await carryFlow(m_owner, m_preferences->setString(kDeferredCleanupEmail, email.value_or(QString())));
        else
            co_await carryFlow(m_owner, m_preferences->remove(kDeferredCleanupEmail));
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("logout: 记录待清理账号失败(忽略): ") + errorOf(e));
    }
    // 4
    if (!keepSession) {
        if (m_services.resetNodeChangeWatcher)
            m_services.resetNodeChangeWatcher();
        if (m_services.resetSubscriptionGuard)
            m_services.resetSubscriptionGuard();
    }
    // 5
    try {
        if (m_services.cancelImport)
            m_services.cancelImport();
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("logout: cancelImport 失败 (忽略): ") + errorOf(e));
    }
    if (full) {
        // 6
        try {
            if (m_services.clearLatencyCache)
                m_services.clearLatencyCache();
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("logout: clearCacheOnLogout 失败 (忽略): ") + errorOf(e));
        }
        // 7
        try {
            if (m_services.clearNoticeUserState)
                co_await carryFlow(m_owner, neighbourStep(m_services.clearNoticeUserState()));
            if (m_services.invalidateNotices)
                m_services.invalidateNotices();
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("logout: clearNoticeUserStateOnLogout 失败 (忽略): ") + errorOf(e));
        }
        // 8
        try {
            // The connection is ended before steps 13 and 14 delete the profiles and core files. A
            // failed disconnect is logged and the deletion still goes ahead.
            if (m_services.isConnected && m_services.isConnected()) {
                m_log.info(QStringLiteral("登出前断开连接"));
                if (m_services.disconnect)
                    co_await carryFlow(m_owner, neighbourStep(m_services.disconnect()));
            }
        } catch (const std::exception& e) {
            m_log.error(QStringLiteral("登出断开连接失败: ") + errorOf(e));
        }
    }
    if (!keepSession) {
        // 9
        try {
            // An SDK that was never initialised cannot be asked to sign out, so only the local
            // data is cleared. A refusal or network error ends the same way, which lets the user
            // sign out while offline.
            auto& sdk = boardsdk::BoardSDK::instance();
            if (sdk.isInitialized())
                co_await carryFlow(m_owner, sdk.logout());
            else
                m_log.warning(QStringLiteral("logout: SDK 未初始化,跳过服务端登出,只清本地"));
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("logout: 服务端登出失败(忽略,继续清本地): ") + errorOf(e));
        }
        // 10
        try {
            co_await carryFlow(m_owner, boardsdk::TokenManager::deletePersistedToken());
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("logout: 删除 token 失败(忽略): ") + errorOf(e));
        }
        co_await carryFlow(m_owner, m_storageService->clearAuthData());
        if (m_modes) {
            try {
                co_await carryFlow(m_owner, m_modes->clearMode());
            } catch (const std::exception&) { }
        }
        try {
            BoardSdkProvider::instance().invalidate();
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("logout: invalidate boardSdkProvider 失败 (忽略): ") + errorOf(e));
        }
        try {
            co_await carryFlow(m_owner, BoardConfig::clearRacingCache());
        } catch (const std::exception&) { }
        try {
            if (m_services.clearSubscribeUrlPool)
                co_await carryFlow(m_owner, neighbourStep(m_services.clearSubscribeUrlPool()));
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("清理订阅 URL Pool 失败（不影响登出）: ") + errorOf(e));
        }
    }
    // 11
    if (full) {
        try {
            m_log.info(QStringLiteral("清除 Clash 内存数据（节点/延迟）"));
            if (m_services.clearGroupsAndDelays)
                m_services.clearGroupsAndDelays();
        } catch (const std::exception& e) {
            m_log.error(QStringLiteral("清除 Clash 内存数据失败: ") + errorOf(e));
        }
    }
    // 12
    if (!keepSession) {
        // Skipped when the session is kept: by then these records belong to the account that has
        // just signed in.
        setUser(std::nullopt);
        setSubscription(std::nullopt);
    }
    if (full) {
        // 13: every subscription profile goes, since its address carries the
        // account's token; a failed deletion is logged and the rest go on.
        m_log.info(QStringLiteral("清理 Profile 数据"));
        // The loop runs over a local list, so deletions that change the service's own profiles
        // during the waits do not disturb the iteration.
        const QList<SessionProfile> profiles = m_services.profiles ? m_services.profiles() : QList<SessionProfile>();
        for (const SessionProfile& profile : profiles) {
            try {
                // An empty address marks a local profile, which is reset instead of deleted. The
                // try block sits inside the loop so that one failure costs only that profile.
                if (!profile.url.isEmpty()) {
                    if (m_services.deleteProfile)
                        co_await carryFlow(m_owner, neighbourStep(m_services.deleteProfile(profile.id)));
                } else if (m_services.resetLocalProfile) {
                    co_await carryFlow(m_owner, neighbourStep(m_services.resetLocalProfile(profile.id)));
                }
            } catch (const std::exception& e) {
                m_log.error(QStringLiteral("清理 Profile 失败: ") + profile.id + QStringLiteral(": ") + errorOf(e));
            }
        }
        // 14
        co_await cleanCoreFiles();
        // 15
        if (m_services.ensureBootstrapCore) {
            // The task is detached and outlives this call, so the lambda captures nothing and
            // takes the function by value: parameters are copied into the coroutine frame, whereas
            // captures would die with the lambda object. It starts after cleanCoreFiles, so the
            // restarted core does not have its files deleted beneath it by that step.
            auto restart = [](std::function<QCoro::Task<>()> ensure) -> QCoro::Task<> {
                try {
                    // A failed restart is swallowed here so that the purge below still runs.
                    co_await ensure();
                } catch (const std::exception&) { }
                co_await purgeHelperRunDirAfterLogout();
            };
            detachTask(restart(m_services.ensureBootstrapCore.function()));
        }
        // 16
        try {
            if (m_services.clearChainSelection)
                co_await carryFlow(m_owner, neighbourStep(m_services.clearChainSelection()));
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("清理链式代理选择失败(忽略): ") + errorOf(e));
        }
    }
    // 17
    try {
        m_holders.get(plansUIStateProvider).setState(UIState {});
        m_holders.get(paymentUIStateProvider).setState(UIState {});
    } catch (const std::exception& e) {
        m_log.error(QStringLiteral("重置 UIState 失败: ") + errorOf(e));
    }
    // 18
    try {
        if (m_services.savePreferences)
            co_await carryFlow(m_owner, neighbourStep(m_services.savePreferences()));
    } catch (const std::exception& e) {
        m_log.error(QStringLiteral("保存配置失败: ") + errorOf(e));
    }
    // The deferred clean-up stops here; step 19 would publish a signed-out state over the account
    // now in use.
    if (keepSession)
        co_return;
    // 19
    UserAuthState signedOut;
    // Starting from a fresh state drops the e-mail, both records and any earlier error at once.
    // Only isInitialized is set, plus the expiry message when the token ran out; an ordinary
    // sign-out shows no message.
    signedOut.isInitialized = true;
    if (tokenExpired)
        signedOut.errorMessage = localizedText(msg::loginCredExpired);
    m_state.setState(signedOut);
    m_log.info(sessionOnly ? QStringLiteral("会话已结束(连接和订阅保留)")
                           : QStringLiteral("登出完成，所有账户数据已清除"));
}

// Deletes what the core left in the home directory. Nothing here suspends, so the work is finished
// by the time the call returns its task.
QCoro::Task<> BoardUserAuthNotifier::cleanCoreFiles()
{
    try {
        const QString home = homeDir();
        for (const QString& name : { QStringLiteral("running_config.yaml"), QStringLiteral("cache.db") }) {
            QFile file(QDir(home).filePath(name));
            if (!file.exists())
                continue;
            // Removal can fail while the core still holds the file. The name is then marked, to be
            // deleted before the next core start; a file that does not exist is skipped above and
            // never marked.
            if (!file.remove()) {
                m_log.warning(u'[' + m_log.tag() + QStringLiteral("] 清理 ") + name
                              + QStringLiteral(" 失败,留到内核下次启动前再删: ") + file.errorString());
                markPendingCoreFileWipe(home, name);
            }
        }
        removeTree(ProfilePaths(home).sharedProxyProvidersDir());
        for (const QString& name : { QStringLiteral("proxies"), QStringLiteral("cache") }) {
            // Guarded separately, so a failure on "proxies" still lets "cache" be removed.
            try {
                removeTree(QDir(home).filePath(name));
            } catch (const std::exception& e) {
                m_log.warning(u'[' + m_log.tag() + QStringLiteral("] 清理 ") + name + QStringLiteral("/ 失败(忽略): ")
                              + errorOf(e));
            }
        }
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("清理运行配置失败(忽略): ") + errorOf(e));
    }
    // Without a co_return the function would not be a coroutine and would have to build its task
    // by hand.
    co_return;
}

// Settles what a session-only sign-out left behind, once it is known who signed in next. The same
// account keeps its connection and subscription; a different one gets the full clean-up under its
// new session.
QCoro::Task<> BoardUserAuthNotifier::runDeferredCleanupIfAccountChanged(QString email)
{
    try {
        const auto stored = co_await carryFlow(m_owner, m_preferences->getString(kDeferredCleanupEmail));
        // No record means that the last sign-out was not session-only, so nothing is owed.
        if (stored.isFailure() || !stored.data())
            co_return;
        const QString previous = *stored.data();
        // Removed before the comparison, so the debt is handled once, whatever the outcome below.
        co_await carryFlow(m_owner, m_preferences->remove(kDeferredCleanupEmail));
        if (sameAccountEmail(previous, email)) {
            m_log.info(QStringLiteral("重新登录的是同一账号,保留连接和订阅"));
            // Step 4 of the session-only sign-out reset the subscription guard while the
            // connection stayed up, so it has to be started again for a connection still running.
            if (m_services.vpnStarted && m_services.vpnStarted() && m_services.startSubscriptionGuard)
                m_services.startSubscriptionGuard();
            co_return;
        }
        m_log.info(QStringLiteral("登录的是另一个账号,补做上次登录过期时留下的清理"));
        LogoutOptions options;
        // This pair runs steps 6 to 8, 11 and 13 to 16, and passes over the token, the records and
        // the signed-out state, which now belong to the new account.
        options.sessionOnly = false;
        options.keepSession = true;
        co_await logout(options);
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("补做账号清理失败(忽略): ") + errorOf(e));
    }
}

// Takes back a configuration applied after the sign-out had already run: the running configuration
// goes first, then the connection ends and the bootstrap core is brought up again.
QCoro::Task<> BoardUserAuthNotifier::undoAppliedAfterLogout()
{
    QFile::remove(QDir(homeDir()).filePath(QStringLiteral("running_config.yaml")));
    try {
        if (m_services.disconnect)
            co_await carryFlow(m_owner, m_services.disconnect());
        if (m_services.ensureBootstrapCore)
            co_await carryFlow(m_owner, m_services.ensureBootstrapCore());
    } catch (const std::exception&) { }
    // Stands outside the try block, so the purge follows even a failed disconnect or restart.
    co_await purgeHelperRunDirAfterLogout();
}

QCoro::Task<> BoardUserAuthNotifier::purgeHelperRunDirAfterLogout()
{
    // The helper keeps no per-run directory on this platform.
    co_return;
}

} // namespace kestivo::account
