// The cold-start restore (cached records first, then a background token
// check), the refreshes of the account records, and the subscription
// fallback from the import's response header.

#include "account/config/board_config.h"
#include "account/providers/account_data_providers.h"
#include "account/session/board_user_auth_notifier.h"
#include "account/session/sign_in_messages.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/panel_request.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/time_box.h"
#include "common/log/log_sanitizer.h"

#include <QDateTime>

namespace kestivo::account {

namespace {

// Key of a one-shot flag: the cached-data load reads it and clears it in the same pass, so it can
// force at most one re-import.
const QString kUpgradeReimportFlag = QStringLiteral("zuvi_pending_upgrade_reimport");

// Exception text goes into the log, and from refreshSubscriptionInfo also into the session state,
// so credentials inside addresses are stripped here, before either use.
QString errorOf(const std::exception& e)
{
    return stripAddressCredentials(QString::fromUtf8(e.what()));
}

/// 401 from the panel, however the transport reported it.
bool isUnauthorized(const std::exception_ptr& error)
{
    // Rethrowing is the way to sort a stored exception by type. AuthException counts whatever it
    // carries, ApiException only with code 401: an ApiException with code 500 gives false, and the
    // caller then keeps the session.
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::AuthException&) {
        return true;
    } catch (const boardsdk::ApiException& e) {
        return e.code() == 401;
    } catch (...) {
        return false;
    }
}

// Turns a cache read into a plain optional. A failed result, a std::exception and a record that is
// not there all become nullopt, so callers cannot tell them apart; only the exception is logged.
// The arguments are taken by value because they must live in the coroutine frame across the await.
template <typename T>
QCoro::Task<std::optional<T>> boundedRead(QCoro::Task<Result<std::optional<T>>> read, std::chrono::milliseconds limit,
                                          FileLogger log, QString label)
{
    try {
        const auto result = co_await withTimeout(std::move(read), limit);
        if (result.isFailure())
            co_return std::nullopt;
        co_return result.data();
    } catch (const std::exception& e) {
        log.warning(QStringLiteral("读取 ") + label + QStringLiteral(" 缓存失败: ") + errorOf(e));
        co_return std::nullopt;
    }
}

} // namespace

// Decides from the session state alone and waits for neither task it starts. True therefore means
// that a session is present, not that the panel has accepted its token; a refusal shows up later
// as an errorMessage in the state.
QCoro::Task<bool> BoardUserAuthNotifier::quickAuth()
{
    if (!state().isAuthenticated) {
        m_log.info(QStringLiteral("quickAuth：无 token，留在登录页"));
        co_return false;
    }
    m_log.info(QStringLiteral("quickAuth：有 token，启动后台数据加载和 token 验证"));
    detachTask(loadCachedDataInBackground());
    detachTask(backgroundTokenValidation());
    co_return true;
}

// Ends in one of three ways: an accepted token starts silentUpdateUserData, a 401 publishes the
// expiry message, and any other failure is only logged. No branch here changes isAuthenticated.
QCoro::Task<> BoardUserAuthNotifier::backgroundTokenValidation()
{
    try {
        m_log.info(QStringLiteral("后台验证：等待 SDK 初始化..."));
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        // Polls until the SDK is ready or tokenCheckWait has passed. The sleep goes through the
        // owner's watch, as the other awaits here go through carryFlow.
        while (!boardsdk::BoardSDK::instance().isInitialized()) {
            if (QDateTime::currentMSecsSinceEpoch() - started >= tokenCheckWait.count())
                break;
            co_await sleepFor(m_owner.watch(), tokenCheckPoll);
        }
        // The loop ends either on readiness or on the time limit, and this second look tells
        // which. Without it a timeout would go on to use an SDK that is not initialised.
        if (!boardsdk::BoardSDK::instance().isInitialized()) {
            m_log.info(QStringLiteral("后台验证：SDK 未就绪（超时），跳过 token 验证"));
            co_return;
        }
        m_log.info(QStringLiteral("后台验证token有效性..."));
        // The request's failure is stored and not handled in the outer catch, so that only an
        // error of this request is examined for a 401; an exception from any other step is just
        // logged below.
        std::exception_ptr failure;
        try {
            // The check itself must not sign anybody out: a refusal here is
            // explained by the expiry dialog first, so the request skips the
            // SDK's global unauthorized event.
            auto http = boardsdk::BoardSDK::instance().httpService();
            Json skip = Json::object();
            skip[boardsdk::flag::skipAuthError] = true;
            co_await carryFlow(m_owner, http->getRequest(QStringLiteral("/user/info"), skip));
        } catch (const OwnerGone&) {
            // An owner that has gone is no verdict on the token. Storing this exception as a
            // failure would lead on to code that reads and publishes the state of that owner.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            m_log.info(QStringLiteral("Token验证成功，静默更新用户数据"));
            detachTask(silentUpdateUserData());
            co_return;
        }
        const QString text = stripAddressCredentials(failureText(failure));
        // A refusal sets only the message, and only if it is not already there, so a repeated 401
        // does not publish the same state again.
        if (isUnauthorized(failure)) {
            m_log.info(QStringLiteral("Token 验证失败（HTTP 401），显示登录过期提示: ") + text);
            // _showTokenExpiredDialog: the dialog itself belongs to the home screen.
            if (state().errorMessage != kTokenExpired)
                publish([](UserAuthState& s) { s.errorMessage = kTokenExpired; });
            co_return;
        }
        // A timeout or a server error says nothing about the token, so the cached session stays
        // usable, for example when the client starts offline.
        m_log.info(QStringLiteral("Token 验证失败（非鉴权错误，保持登录态）: ") + text);
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("后台token验证异常: ") + errorOf(e));
    }
}

// Fills the session from the cached records, then picks at most one follow-up for the cached
// subscription address: refresh and probe, a first import, a forced import, or nothing.
QCoro::Task<> BoardUserAuthNotifier::loadCachedDataInBackground()
{
    // Remembers which session the reads belong to. A different number after an await means that
    // this session was ended or replaced, and its records must not reach the new one.
    const int generation = m_sessionGeneration;
    // All three tasks are created before the first is awaited. A QCoro task starts running when it
    // is called, so the reads overlap and their time limits run side by side instead of adding up.
    auto emailRead
        = boundedRead<QString>(m_storageService->getUserEmail(), cacheReadLimit, m_log, QStringLiteral("userEmail"));
    auto userRead = boundedRead<DomainUser>(m_storageService->getCachedRecord<DomainUser>(CachedRecordSpec::domainUser),
                                            cacheReadLimit, m_log, QStringLiteral("domainUser"));
    auto subscriptionRead = boundedRead<DomainSubscription>(
        m_storageService->getCachedRecord<DomainSubscription>(CachedRecordSpec::domainSubscription), cacheReadLimit,
        m_log, QStringLiteral("domainSubscription"));
    const std::optional<QString> email = co_await carryFlow(m_owner, std::move(emailRead));
    const std::optional<DomainUser> user = co_await carryFlow(m_owner, std::move(userRead));
    const std::optional<DomainSubscription> subscription = co_await carryFlow(m_owner, std::move(subscriptionRead));
    if (generation != m_sessionGeneration)
        co_return;
    // A record that is missing or could not be read leaves the current value alone; it never
    // clears it.
    if (email)
        publish([&](UserAuthState& s) { s.email = email; });
    if (user) {
        setUser(user);
        publish([&](UserAuthState& s) { s.userInfo = user; });
    }
    if (subscription)
        setSubscription(subscription);

    if (subscription && !subscription->subscribeUrl.isEmpty()) {
        const QString address = subscription->subscribeUrl;
        const QString profileId = m_services.currentProfileId ? m_services.currentProfileId() : QString();
        const bool upgraded = m_services.getFlag && m_services.getFlag(kUpgradeReimportFlag);
        // Cleared before the branch is chosen, so the flag is used up even when an expired
        // subscription or a missing profile decides the outcome.
        if (upgraded && m_services.setFlag)
            m_services.setFlag(kUpgradeReimportFlag, false);
        // There has been no await since the last check, but the hooks called in between run code
        // outside this class, so the session is compared again before any import starts.
        if (generation != m_sessionGeneration)
            co_return;
        const auto import = [this](const QString& url, bool force) {
            if (m_services.importSubscription)
                detachTask(m_services.importSubscription(url, force));
        };
        // The first match wins, so the order matters. An expired subscription without a current
        // profile goes through refreshAndProbeOnExpired, which imports with force set, and not
        // through the unforced first download further down.
        if (DomainSubscriptionX::isExpired(*subscription)) {
            m_log.info(QStringLiteral("缓存订阅已过期：刷新订阅 + 批量测延迟"));
            detachTask(refreshAndProbeOnExpired(address));
        } else if (DomainSubscriptionX::isTrafficExhausted(*subscription)) {
            m_log.info(QStringLiteral("缓存流量已用尽:刷新订阅确认是否已重置"));
            detachTask(refreshAndProbeOnExpired(address));
        } else if (profileId.isEmpty()) {
            m_log.info(QStringLiteral("无当前配置，首次下载订阅: ") + maskUrl(address));
            import(address, false);
        } else if (upgraded) {
            m_log.info(QStringLiteral("升级后首次启动:强制重拉订阅(清旧缓存,保留登录)"));
            import(address, true);
        } else {
            m_log.info(QStringLiteral("已有配置 (") + profileId
                       + QStringLiteral(")，跳过启动时下载，等待 init() 加载"));
        }
    }
    m_log.info(QStringLiteral("后台缓存数据加载完成: email=") + email.value_or(QStringLiteral("null")));
}

// Runs after the token was accepted. The subscription is awaited first and is essential: if its
// read fails, nothing is updated. The user record is optional and has its own catch. Nothing here
// touches isLoading or errorMessage.
QCoro::Task<> BoardUserAuthNotifier::silentUpdateUserData()
{
    const int generation = m_sessionGeneration;
    try {
        if (m_services.waitNetworkSettled) {
            const bool waited = co_await carryFlow(m_owner, m_services.waitNetworkSettled());
            if (waited)
                m_log.info(QStringLiteral("[后台验证] 内核/隧道重建中,已等待稳定后再刷新用户数据"));
        }
        auto userRead = m_holders.use(getUserInfoProvider);
        auto subscriptionRead = m_holders.use(getSubscriptionProvider);
        // Both providers are invalidated before either future is awaited, so that the values come
        // from new reads and not from what the providers still hold.
        userRead->invalidate();
        subscriptionRead->invalidate();
        const boardsdk::SubscriptionModel model = co_await carryFlow(m_owner, subscriptionRead->future());
        if (generation != m_sessionGeneration)
            co_return;
        const DomainSubscription subscription = mapSubscription(model);
        // The inner catch keeps a failed user read or save from dropping the subscription that has
        // already arrived.
        try {
            const boardsdk::UserModel userModel = co_await carryFlow(m_owner, userRead->future());
            if (generation != m_sessionGeneration)
                co_return;
            const DomainUser user = mapUser(userModel);
            co_await carryFlow(m_owner, m_storageService->saveCachedRecord(CachedRecordSpec::domainUser, user));
            setUser(user);
            publish([&](UserAuthState& s) { s.userInfo = user; });
        } catch (const std::exception& e) {
            m_log.info(QStringLiteral("静默更新用户信息失败: ") + errorOf(e));
        }
        // Reached after success and after a caught failure alike. Either may have waited, so the
        // session is compared again before the subscription is written to the cache.
        if (generation != m_sessionGeneration)
            co_return;
        co_await carryFlow(m_owner,
                           m_storageService->saveCachedRecord(CachedRecordSpec::domainSubscription, subscription));
        // The save is an await too; the session can change while it runs.
        if (generation != m_sessionGeneration)
            co_return;
        setSubscription(subscription);
        if (!subscription.subscribeUrl.isEmpty()) {
            m_log.info(QStringLiteral("[后台验证] 启动刷新：重新导入订阅: ") + maskUrl(subscription.subscribeUrl));
            if (m_services.importSubscription)
                detachTask(m_services.importSubscription(subscription.subscribeUrl, false));
        } else {
            m_log.info(QStringLiteral("[后台验证] 订阅URL为空，跳过配置导入"));
        }
        m_log.info(QStringLiteral("静默更新用户数据完成"));
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("静默更新用户数据失败: ") + errorOf(e));
    }
}

// Imports first and tests afterwards, so the proxy names are read once the import has finished. A
// failed import is logged and the test goes on with whatever groups are loaded.
QCoro::Task<> BoardUserAuthNotifier::refreshAndProbeOnExpired(QString url)
{
    if (!url.isEmpty() && m_services.importSubscription) {
        try {
            co_await carryFlow(m_owner, m_services.importSubscription(url, true));
        } catch (const std::exception& e) {
            m_log.info(QStringLiteral("过期号刷新订阅失败（原版面板下属预期，继续测延迟）: ") + errorOf(e));
        }
    }
    const QStringList names = m_services.groupProxyNames ? m_services.groupProxyNames() : QStringList();
    if (names.isEmpty()) {
        m_log.info(QStringLiteral("过期号批量测延迟：当前 groups 为空，跳过"));
        co_return;
    }
    m_log.info(QStringLiteral("过期号批量测延迟: %1 个节点").arg(names.size()));
    if (m_services.delayTest)
        co_await carryFlow(m_owner, m_services.delayTest(names));
}

// Catches standard exceptions itself, so a caller that awaits it can carry on with the
// subscription refresh. The node lines are reconciled only after a successful refresh, since they
// are read from the refreshed configuration.
QCoro::Task<> BoardUserAuthNotifier::refreshOss()
{
    try {
        co_await carryFlow(m_owner, BoardConfig::refresh());
        m_log.info(QStringLiteral("OSS 远程配置已刷新"));
        if (m_services.reconcileNodeLines) {
            QStringList lines;
            for (const auto& line : BoardConfig::nodeLines())
                lines << line.name;
            co_await carryFlow(m_owner, m_services.reconcileNodeLines(lines));
        }
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("OSS 远程配置刷新失败（不影响订阅刷新）: ") + errorOf(e));
    }
}

// A silent refresh leaves isLoading alone and runs the remote configuration refresh detached and
// spaced out; a visible one shows loading and waits for that refresh. Both then read the records,
// decide whether the profile must be imported again, and publish.
QCoro::Task<> BoardUserAuthNotifier::refreshSubscriptionInfo(bool reimportProfile, bool silent)
{
    if (!state().isAuthenticated)
        co_return;
    // Remembered up front because the publish below replaces errorMessage. The partial-login
    // message has to survive loading and errors until shouldClearPartialLogin allows its removal.
    const bool partial = state().errorMessage == kPartialLogin;
    if (!silent)
        publish([&](UserAuthState& s) {
            s.isLoading = true;
            s.errorMessage = partial ? std::optional(kPartialLogin) : std::nullopt;
        });
    const int generation = m_sessionGeneration;
    // Must be read before readFreshRecords, which hands the new subscription to setSubscription.
    // Afterwards there would be no old address, uuid or usability left to compare with.
    const std::optional<DomainSubscription> old = m_holders.get(subscriptionInfoProvider).state();
    const QString oldUrl = old ? old->subscribeUrl : QString();
    m_log.info(
        QStringLiteral("刷新订阅信息...(silent=%1)").arg(silent ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        if (silent) {
            const qint64 now = nowMs();
            if (!m_lastOssRefreshAt || now - *m_lastOssRefreshAt >= ossRefreshSpacing.count()) {
                // Stamped before the refresh starts, so a second silent call does not launch
                // another one, and a failed refresh also counts towards the spacing. The visible
                // path does not touch this stamp.
                m_lastOssRefreshAt = now;
                detachTask(refreshOss());
            }
        } else {
            co_await refreshOss();
        }
        if (silent && !reimportProfile && m_services.checkNodeChanges)
            m_services.checkNodeChanges();

        // Failed reads do not throw here, they leave their field empty. With both empty the code
        // still goes on, keeps the old records in the state and ends the loading display.
        const FreshRecords fresh = co_await readFreshRecords(generation);
        if (fresh.gone)
            co_return;
        const std::optional<DomainUser>& user = fresh.user;
        const std::optional<DomainSubscription>& subscription = fresh.subscription;
        if (generation != m_sessionGeneration)
            co_return;
        bool force = false;
        if (subscription) {
            // Either of two changes forces an import even when reimportProfile is false: a new
            // address or uuid, or a subscription that was unusable and now is usable. For example,
            // an expired plan that was renewed under the same address takes the second branch.
            if (subscriptionResetDetected(subscription->subscribeUrl, subscription->uuid, oldUrl,
                                          old ? std::optional(old->uuid) : std::nullopt)) {
                m_log.info(QStringLiteral("[刷新] 订阅已重置(uuid/token 变了),强制重导"));
                force = true;
            } else if (subscriptionUnusable(old) && !subscriptionUnusable(subscription)) {
                m_log.info(QStringLiteral("[刷新] 套餐恢复可用(续费 / 重置流量),强制重导"));
                force = true;
            }
        }
        publish([&](UserAuthState& s) {
            if (user)
                s.userInfo = user;
            if (subscription)
                s.subscriptionInfo = subscription;
            if (!silent)
                s.isLoading = false;
        });
        // Judged on the message in the state now and on which of the two records arrived, since
        // one record alone may not be enough to complete a partial login.
        if (shouldClearPartialLogin(state().errorMessage, subscription.has_value(), user.has_value()))
            publish([](UserAuthState& s) {
                s.errorMessage.reset();
                s.errorDetail.reset();
            });
        m_log.info(QStringLiteral("订阅信息已刷新"));
        if (reimportProfile || force) {
            if (subscription && !subscription->subscribeUrl.isEmpty())
                co_await reimportAfterRefresh(subscription->subscribeUrl);
            else
                m_log.info(QStringLiteral("[手动刷新] 订阅链接为空，跳过导入"));
        } else {
            m_log.info(QStringLiteral("[刷新] 仅更新订阅元信息, 跳过 profile 重导 (reimportProfile=false)"));
        }
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("刷新订阅信息出错: ") + errorOf(e));
        const QString text = scrubForUser(errorOf(e));
        // If the login was partial, its message stays in place of this error's text, which then
        // appears only in the log.
        publish([&](UserAuthState& s) {
            s.errorMessage = partial ? kPartialLogin : text;
            if (!silent)
                s.isLoading = false;
        });
    }
}

// Holds back an import that would repeat one for the same address. Both checks require an equal
// address, so a changed one always passes.
QCoro::Task<> BoardUserAuthNotifier::reimportAfterRefresh(QString url)
{
    const ImportSnapshot snapshot = m_services.importState ? m_services.importState() : ImportSnapshot {};
    if (snapshot.isImporting && snapshot.currentUrl == url) {
        m_log.info(QStringLiteral("[手动刷新] 同 URL import 正在进行，跳过重复触发（等它完成即可）"));
        co_return;
    }
    // With a success at 1,000,000 ms, a call at 1,029,999 is skipped and one at 1,030,000 imports
    // again, because the difference must be below 30000. Without a recorded success time the check
    // does not apply.
    if (snapshot.currentUrl == url && snapshot.lastSucceeded && snapshot.lastSuccessMs
        && nowMs() - *snapshot.lastSuccessMs < 30000) {
        m_log.info(QStringLiteral("[手动刷新] 30s 内刚导入过同 URL，跳过重新下载"));
        co_return;
    }
    m_log.info(QStringLiteral("[手动刷新] 开始导入订阅配置: ") + maskUrl(url));
    m_log.info(QStringLiteral("[手动刷新] 使用强制刷新模式，跳过重复检测"));
    if (m_services.importSubscription)
        detachTask(m_services.importSubscription(url, true));
}

// Shared by the normal refresh and the one after a payment. An empty field means that this record
// failed; gone means that the caller must publish nothing.
QCoro::Task<BoardUserAuthNotifier::FreshRecords> BoardUserAuthNotifier::readFreshRecords(int generation)
{
    // Each record is read, cached and published on its own: one failing read
    // keeps the other. A session ended or replaced meanwhile gets nothing.
    FreshRecords fresh;
    auto userRead = m_holders.use(getUserInfoProvider);
    auto subscriptionRead = m_holders.use(getSubscriptionProvider);
    userRead->invalidate();
    subscriptionRead->invalidate();
    try {
        const boardsdk::UserModel model = co_await carryFlow(m_owner, userRead->future());
        // Compared before the save, so that a late answer for a former session is not written to
        // the cache or shown.
        if (generation != m_sessionGeneration) {
            fresh.gone = true;
            co_return fresh;
        }
        DomainUser user = mapUser(model);
        // Saved before it is handed on: if the save throws, setUser is not called and the field
        // stays empty, just as for a failed read.
        co_await carryFlow(m_owner, m_storageService->saveCachedRecord(CachedRecordSpec::domainUser, user));
        setUser(user);
        fresh.user = std::move(user);
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("获取用户详细信息失败: ") + errorOf(e));
    }
    try {
        const boardsdk::SubscriptionModel model = co_await carryFlow(m_owner, subscriptionRead->future());
        if (generation != m_sessionGeneration) {
            fresh.gone = true;
            co_return fresh;
        }
        DomainSubscription subscription = mapSubscription(model);
        co_await carryFlow(m_owner,
                           m_storageService->saveCachedRecord(CachedRecordSpec::domainSubscription, subscription));
        setSubscription(subscription);
        // Counts only subscriptions that were read, saved and set.
        ++m_subscriptionReads;
        fresh.subscription = std::move(subscription);
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("获取订阅信息失败: ") + errorOf(e));
    }
    // The saves above also wait, so a session change during the last of them is caught here.
    fresh.gone = generation != m_sessionGeneration;
    co_return fresh;
}

// Unlike refreshSubscriptionInfo it skips the remote configuration and does not compare old with
// new. It imports with force directly, not through reimportAfterRefresh, so an import made seconds
// before the payment does not hold this one back.
QCoro::Task<> BoardUserAuthNotifier::refreshSubscriptionInfoAfterPayment()
{
    if (!state().isAuthenticated)
        co_return;
    const bool partial = state().errorMessage == kPartialLogin;
    publish([&](UserAuthState& s) {
        s.isLoading = true;
        s.errorMessage = partial ? std::optional(kPartialLogin) : std::nullopt;
    });
    m_log.info(QStringLiteral("刷新订阅信息..."));
    const FreshRecords fresh = co_await readFreshRecords(m_sessionGeneration);
    if (fresh.gone)
        co_return;
    const std::optional<DomainUser>& user = fresh.user;
    const std::optional<DomainSubscription>& subscription = fresh.subscription;
    publish([&](UserAuthState& s) {
        if (user)
            s.userInfo = user;
        if (subscription)
            s.subscriptionInfo = subscription;
        s.isLoading = false;
    });
    if (shouldClearPartialLogin(state().errorMessage, subscription.has_value(), user.has_value()))
        publish([](UserAuthState& s) {
            s.errorMessage.reset();
            s.errorDetail.reset();
        });
    m_log.info(QStringLiteral("订阅信息已刷新"));
    if (subscription && !subscription->subscribeUrl.isEmpty()) {
        m_log.info(QStringLiteral("[支付成功] 开始重新导入订阅配置: ") + maskUrl(subscription->subscribeUrl));
        m_log.info(QStringLiteral("[支付成功] 使用强制刷新模式，跳过重复检测"));
        if (m_services.importSubscription)
            detachTask(m_services.importSubscription(subscription->subscribeUrl, true));
    } else {
        m_log.info(QStringLiteral("[支付成功] 订阅链接为空，跳过重新导入"));
    }
}

// Updates the user record alone. Any failure, including that of the save, is logged and leaves the
// state as it was, without an error message.
QCoro::Task<> BoardUserAuthNotifier::refreshUserInfo()
{
    if (!state().isAuthenticated)
        co_return;
    m_log.info(QStringLiteral("刷新用户详细信息..."));
    try {
        auto userRead = m_holders.use(getUserInfoProvider);
        userRead->invalidate();
        const boardsdk::UserModel model = co_await carryFlow(m_owner, userRead->future());
        const DomainUser user = mapUser(model);
        co_await carryFlow(m_owner, m_storageService->saveCachedRecord(CachedRecordSpec::domainUser, user));
        setUser(user);
        publish([&](UserAuthState& s) { s.userInfo = user; });
        m_log.info(QStringLiteral("用户详细信息已刷新"));
    } catch (const std::exception& e) {
        m_log.info(QStringLiteral("刷新用户详细信息出错: ") + errorOf(e));
    }
}

void BoardUserAuthNotifier::profileImportSucceeded()
{
    applyProfileSubscriptionFallback();
}

// Fills in traffic and expiry from the current profile's header when the panel gave no usable
// limit. The result goes to the session state, to setSubscription and to the cache.
void BoardUserAuthNotifier::applyProfileSubscriptionFallback()
{
    const std::optional<ProfileTraffic> traffic
        = m_services.currentProfileTraffic ? m_services.currentProfileTraffic() : std::nullopt;
    // All three figures at zero mean that the header carried no traffic data, and an expiry alone
    // is not enough. A total of 0 with some upload still passes.
    if (!traffic || (traffic->total == 0 && traffic->upload == 0 && traffic->download == 0))
        return;
    // The provider's value comes first; the copy in the session state is used only when the
    // provider has none.
    std::optional<DomainSubscription> existing = m_holders.get(subscriptionInfoProvider).state();
    if (!existing)
        existing = state().subscriptionInfo;
    if (existing && existing->transferLimit >= 1)
        return; // the panel's numbers win
    // The header comes from the subscription server: an expiry past the
    // last representable date (some servers send huge values for "never")
    // means no end rather than a wrapped date.
    constexpr qint64 kLastExpirySeconds = 8'640'000'000'000LL;
    // The limit times 1,000,000 is 8.64e18 microseconds, which still fits a qint64 with its
    // maximum of about 9.22e18; 9,999,999,999,999 seconds would overflow. Zero and negative values
    // give no expiry.
    const std::optional<DateTime> headerExpiry = traffic->expire > 0 && traffic->expire <= kLastExpirySeconds
        ? std::optional(DateTime::fromMicrosecondsSinceEpoch(traffic->expire * 1'000'000, false))
        : std::nullopt;
    DomainSubscription result;
    // An existing record is copied whole, so fields the header does not know, such as the uuid,
    // are kept. A new one gets only the profile's address and the session's email.
    if (existing) {
        result = *existing;
    } else {
        result.subscribeUrl = traffic->url;
        result.email = state().email.value_or(QString());
    }
    result.transferLimit = traffic->total;
    result.uploadedBytes = traffic->upload;
    result.downloadedBytes = traffic->download;
    // An expiry that is already known wins over the header's, even though the traffic figures are
    // replaced. A record with limit 0 and a set expiry keeps that date.
    result.expiredAt = existing && existing->expiredAt ? existing->expiredAt : headerExpiry;
    publish([&](UserAuthState& s) { s.subscriptionInfo = result; });
    setSubscription(result);
    // This method is not a coroutine and cannot await the save, so the state is updated first and
    // the cache follows in the background.
    detachTask(m_storageService->saveCachedRecord(CachedRecordSpec::domainSubscription, result));
    m_log.info(QStringLiteral("[兜底] 从订阅响应头补充流量/到期: total=%1, expire=%2")
                   .arg(result.transferLimit)
                   .arg(result.expiredAt ? result.expiredAt->toIso8601String() : QStringLiteral("null")));
}

} // namespace kestivo::account
