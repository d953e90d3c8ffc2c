/*
 * Decides which configuration mode, 0 or 1, an account belongs to, and moves the running
 * application between the two. The resolve methods ask the routing backend within a time limit,
 * fall back on stored values and keep short-lived memories, one for sign-in and one per address
 * for registration; they only return a mode and apply nothing. switchTo applies one: it lets a
 * single switch run at a time, and doSwitch rebuilds configuration, domains and panel client, with
 * rollback restoring the earlier mode on failure. m_hydrated holds the mode last loaded, switched
 * to or rolled back to.
 */
#include "account/services/oss_mode_manager.h"

#include "account/config/board_config.h"
#include "account/config/config_file_loader.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "common/security/url_obfuscation.h"
#include "common/storage/key_value_store.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("oss_mode"));
    return instance;
}

template <typename T> QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Completer<std::optional<T>>> into)
{
    try {
        auto value = co_await std::move(task);
        into->complete(std::move(value));
    } catch (...) {
        into->complete(std::nullopt);
    }
}

/// The task's value, or none when it failed or the limit passed first.
template <typename T> QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    // The task and the timer race to fill one completer. Passing the limit does not cancel the
    // task: it runs on detached, so its storage writes can still happen after the caller has moved
    // on.
    auto out = Completer<std::optional<T>>::create();
    detachTask(settleInto<T>(std::move(task), out));
    QTimer::singleShot(limit, [out] { out->complete(std::nullopt); });
    co_return co_await out->future();
}

// Gives the task a value, since within wraps its result in an optional and an optional of void
// does not exist.
QCoro::Task<bool> clearPoolOnce(std::function<QCoro::Task<>()> clear)
{
    co_await clear();
    co_return true;
}

QCoro::Task<> clearPoolWithin3s(std::function<QCoro::Task<>()> clear)
{
    // The result is dropped on purpose: neither an error nor a slow pool can fail a mode switch or
    // hold it up beyond the three seconds.
    co_await within<bool>(clearPoolOnce(std::move(clear)), std::chrono::seconds(3));
}

} // namespace

OssModeManager::OssModeManager(std::shared_ptr<BoardStorageService> storage,
                               std::shared_ptr<RoutingBackend> routingBackend,
                               Required<QCoro::Task<>()> clearSubscribeUrlPool)
    : clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_storage(std::move(storage))
    , m_backend(routingBackend ? std::move(routingBackend) : std::make_shared<SupabaseRoutingBackend>())
    , m_clearSubscribeUrlPool(std::move(clearSubscribeUrlPool))
{ }

QString OssModeManager::emailKey(const QString& email)
{
    return email.toLower().trimmed();
}

QCoro::Task<ConfigSettings> OssModeManager::applyPersistedModeAtStartup(ConfigSettings settings)
{
    // A missing value, a missing store or a failed read all mean mode 0, so startup never fails on
    // this read.
    int mode = 0;
    try {
        if (const auto store = KeyValueStore::shared())
            mode = int(store->getInt(QString::fromLatin1(kModeKey)).value_or(0));
    } catch (...) {
        mode = 0;
    }
    // buildSettings throws for mode 1 without a usable built-in address, so startup drops to 0
    // first. The stored value is left as it is.
    if (mode == 1 && deobfuscateOssUrls().isEmpty())
        mode = 0;
    currentMode = mode;
    activateModeSideEffects(mode);
    co_return buildSettings(settings, mode);
}

void OssModeManager::activateModeSideEffects(int mode)
{
    // Both settings are process-wide, and any mode other than 1 takes the default branch. Each
    // branch sets both, so nothing of the other mode lingers after a switch.
    if (mode == 1) {
        BoardDecryptHelper::setActiveKey(BuildValues::instance().value(QString::fromLatin1(kModeOneKey)));
        UserAgentConfig::setOverride(QString::fromLatin1(kModeOneUserAgent));
    } else {
        BoardDecryptHelper::setActiveKey(BuildValues::instance().value(QStringLiteral("XOR_KEY")));
        UserAgentConfig::setOverride(std::nullopt);
    }
}

ConfigSettings OssModeManager::buildSettings(const ConfigSettings& settings, int mode)
{
    if (mode != 1)
        return settings;
    // Throwing here is cheap: doSwitch calls this before it changes anything, so a failure leaves
    // the running mode untouched.
    const QStringList urls = deobfuscateOssUrls();
    if (urls.isEmpty())
        throw std::logic_error("内置 OSS 地址全部解混淆失败，constant 未配置");
    ConfigSettings built = settings;
    // Only the source list is replaced; the other settings carry over. Three addresses become
    // cfg2_1, cfg2_2 and cfg2_3, each paired with the mode's key.
    built.remoteConfig.sources.clear();
    const QString key = BuildValues::instance().value(QString::fromLatin1(kModeOneKey));
    for (qsizetype i = 0; i < urls.size(); ++i)
        built.remoteConfig.sources << RemoteSourceConfig { QStringLiteral("cfg2_%1").arg(i + 1), urls[i], std::nullopt,
                                                           std::nullopt, key };
    return built;
}

QCoro::Task<> OssModeManager::ensureHydrated()
{
    // Storage is read only while no mode is known; afterwards doSwitch and rollback keep the value
    // current.
    if (!m_hydrated)
        m_hydrated = co_await carryFlow(m_owner, m_storage->getOssMode());
}

QCoro::Task<OssModeDecision> OssModeManager::cachedDecision()
{
    const int stored = co_await carryFlow(m_owner, m_storage->getOssMode());
    // Both reasons mark the answer as a guess, which resolveModeForEmail does not remember.
    co_return OssModeDecision { stored, stored != 0 ? OssModeReason::cachedFallback : OssModeReason::defaultFallback };
}

QCoro::Task<std::optional<int>> OssModeManager::pendingFor(QString email)
{
    const auto pending = co_await carryFlow(m_owner, m_storage->getPendingOssSync());
    // The stored record may belong to another account that used this device, so it counts only
    // when the addresses match.
    if (pending && emailKey(pending->email) == emailKey(email))
        co_return pending->mode;
    co_return std::nullopt;
}

QCoro::Task<> OssModeManager::clearPendingIfMatches(QString email)
{
    try {
        const auto pending = co_await carryFlow(m_owner, pendingFor(email));
        if (pending)
            co_await carryFlow(m_owner, m_storage->clearPendingOssSync());
    } catch (...) {
        // The record is sent again at the next sign-in.
        logIgnoredFailure(u"OssMode");
    }
}

QCoro::Task<> OssModeManager::flushPending(QString email, int mode)
{
    // A false result from syncUser also leaves the record in place, just as an exception does.
    try {
        const bool recorded = co_await carryFlow(m_owner, m_backend->syncUser(email, mode));
        if (recorded)
            co_await carryFlow(m_owner, m_storage->clearPendingOssSync());
    } catch (...) {
        // Kept for the next sign-in.
        logIgnoredFailure(u"OssMode");
    }
}

QCoro::Task<OssModeDecision> OssModeManager::lookupDecision(QString email)
{
    // The order of trust is the backend's record, then, if the query failed, the stored mode, then
    // a pending local record, then 0.
    const UserLookupResult lookup = co_await carryFlow(m_owner, m_backend->queryUserBuiltin(email));
    if (lookup.mode) {
        co_await carryFlow(m_owner, clearPendingIfMatches(email));
        co_return OssModeDecision { *lookup.mode, OssModeReason::userRecord };
    }
    // A failed query is not the same as a missing record: it says nothing about the user, so the
    // stored mode is kept instead of falling to 0.
    if (lookup.failed)
        co_return co_await carryFlow(m_owner, cachedDecision());
    const auto pending = co_await carryFlow(m_owner, pendingFor(email));
    if (pending) {
        // Sent in the background so that the sign-in does not wait for it; the answer is already
        // known.
        detachTask(flushPending(email, *pending));
        co_return OssModeDecision { *pending, OssModeReason::pendingSync };
    }
    // The toggle does not affect this answer, which is 0 either way. It is stored for
    // degradedRegistrationMode, which needs it when the backend cannot be reached.
    const bool dual = co_await carryFlow(m_owner, m_backend->isDualOssEnabled());
    co_await carryFlow(m_owner, m_storage->setCachedDualToggle(dual));
    co_return OssModeDecision { 0, OssModeReason::noRecordDefault };
}

QCoro::Task<OssModeDecision> OssModeManager::resolveFresh(QString email)
{
    co_await carryFlow(m_owner, ensureHydrated());
    if (!m_backend->isConfigured())
        co_return OssModeDecision { 0, OssModeReason::defaultFallback };
    // No value means that the lookup threw or ran out of time; both end in the stored mode. The
    // limit covers only the lookup, not the storage reads before and after it.
    const auto decided = co_await carryFlow(m_owner, within<OssModeDecision>(lookupDecision(email), lookupLimit));
    if (decided)
        co_return *decided;
    co_return co_await carryFlow(m_owner, cachedDecision());
}

QCoro::Task<OssModeDecision> OssModeManager::resolveModeForEmail(QString email)
{
    if (email.isEmpty())
        co_return OssModeDecision { 0, OssModeReason::defaultFallback };
    const QString key = emailKey(email);
    // An unset freshUntil means the lookup is still running, so a second call for the same address
    // joins it. Once set, it is the first moment at which the answer is too old.
    if (m_login && m_login->key == key && (!m_login->freshUntil || clock() < *m_login->freshUntil)) {
        auto memo = m_login->decision;
        try {
            const OssModeDecision remembered = co_await carryFlow(m_owner, memo->future());
            // A caller that joined a lookup and received only a fallback asks again itself.
            if (remembered.reason != OssModeReason::cachedFallback
                && remembered.reason != OssModeReason::defaultFallback)
                co_return remembered;
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            // The memo's own caller heard its failure; asked afresh below.
        }
    }
    auto decision = Completer<OssModeDecision>::create();
    // Stored before the first suspension so that calls arriving meanwhile find it.
    m_login = LoginMemo { key, decision, std::nullopt };
    try {
        const OssModeDecision fresh = co_await carryFlow(m_owner, resolveFresh(email));
        const bool trustworthy
            = fresh.reason != OssModeReason::cachedFallback && fresh.reason != OssModeReason::defaultFallback;
        // During the wait a registration, clearMode or another address may have reset or replaced
        // the memory. Comparing the completer keeps this call from touching a newer entry.
        if (m_login && m_login->decision == decision) {
            if (trustworthy)
                m_login->freshUntil = clock() + kLoginMemoMs;
            else
                m_login.reset();
        }
        // Comes after the memory is settled, because a waiter resumes inside complete() and may
        // look at m_login at once.
        decision->complete(fresh);
        co_return fresh;
    } catch (const OwnerGone&) {
        // A waiter on the memory hears it too rather than waiting for ever.
        decision->completeError(std::current_exception());
        throw;
    } catch (...) {
        if (m_login && m_login->decision == decision)
            m_login.reset();
        decision->completeError(std::current_exception());
        throw;
    }
}

void OssModeManager::prefetchForEmail(const QString& text)
{
    const QString email = text.trimmed();
    // Skips half-typed input: "ann" and "ann@" start no lookup, while "ann@x" does.
    if (!email.contains(u'@') || email.endsWith(u'@'))
        return;
    detachTask([](OssModeManager* self, QString address) -> QCoro::Task<> {
        try {
            co_await self->resolveModeForEmail(address);
        } catch (...) {
            // A prefetch only warms the memory; the sign-in's own read asks again and hears any failure.
        }
    }(this, email));
}

QCoro::Task<std::optional<int>> OssModeManager::degradedRegistrationMode()
{
    const auto dual = co_await carryFlow(m_owner, m_storage->getCachedDualToggle());
    // Only a toggle known to be off settles the mode without the backend. If it is on or was never
    // stored, the caller gets no mode.
    if (dual && !*dual)
        co_return 0;
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> OssModeManager::lookupRegistration(QString email)
{
    const UserLookupResult lookup = co_await carryFlow(m_owner, m_backend->queryUserBuiltin(email));
    if (lookup.mode)
        co_return lookup.mode;
    if (lookup.failed)
        co_return co_await carryFlow(m_owner, degradedRegistrationMode());
    // Unlike the sign-in lookup, this one only reads the pending record and does not send it.
    const auto pending = co_await carryFlow(m_owner, pendingFor(email));
    if (pending)
        co_return pending;
    const bool dual = co_await carryFlow(m_owner, m_backend->isDualOssEnabled());
    co_await carryFlow(m_owner, m_storage->setCachedDualToggle(dual));
    // With no record anywhere the toggle picks the mode for a new account, 1 when on and 0 when
    // off.
    co_return dual ? 1 : 0;
}

void OssModeManager::pruneRegistrationMemos()
{
    const qint64 now = clock();
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        if (now - it->at > kRegistrationMemoMs)
            it = m_registrations.erase(it);
        else
            ++it;
    }
    // Makes room for the one entry the caller inserts next. With a limit of 50 and 50 live
    // entries, the oldest goes, 49 remain, and the insert brings it back to 50.
    if (m_registrations.size() < kRegistrationMemoLimit)
        return;
    QList<std::pair<qint64, QString>> byAge;
    for (auto it = m_registrations.cbegin(); it != m_registrations.cend(); ++it)
        byAge << std::pair { it->at, it.key() };
    // The map's own order says nothing about age, so the entries are sorted by time, oldest first.
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, key] : byAge) {
        if (m_registrations.size() <= kRegistrationMemoLimit - 1)
            break;
        m_registrations.remove(key);
    }
}

QCoro::Task<std::optional<int>> OssModeManager::resolveModeForRegistration(QString email)
{
    if (email.isEmpty())
        co_return std::nullopt;
    // A sign-in answer from before the registration, such as "no record, mode 0", must not serve
    // the sign-in that follows it.
    m_login.reset();
    co_await carryFlow(m_owner, ensureHydrated());
    if (!m_backend->isConfigured())
        co_return 0;
    const QString key = emailKey(email);
    if (const auto it = m_registrations.constFind(key); it != m_registrations.constEnd()) {
        // An entry whose age equals the limit is still used, which matches the strict comparison
        // in pruneRegistrationMemos.
        if (clock() - it->at <= kRegistrationMemoMs)
            co_return it->mode;
        m_registrations.remove(key);
    }
    // Two levels of optional: the outer one is empty when the lookup threw or timed out, the inner
    // one when it finished without being able to name a mode.
    const auto decided
        = co_await carryFlow(m_owner, within<std::optional<int>>(lookupRegistration(email), lookupLimit));
    if (!decided)
        co_return co_await carryFlow(m_owner, degradedRegistrationMode());
    if (*decided) {
        pruneRegistrationMemos();
        m_registrations.insert(key, RegistrationMemo { clock(), **decided });
    }
    co_return *decided;
}

QCoro::Task<> OssModeManager::syncUserAfterRegister(QString email, int mode)
{
    m_registrations.remove(emailKey(email));
    m_login.reset();
    std::exception_ptr failure;
    try {
        // False means the backend did not record the user, so the mode is kept locally and a later
        // sign-in sends it again through lookupDecision.
        const bool recorded = co_await carryFlow(m_owner, m_backend->syncUser(email, mode));
        if (recorded)
            co_await carryFlow(m_owner, clearPendingIfMatches(email));
        else
            co_await carryFlow(m_owner, m_storage->setPendingOssSync(email, mode));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset a second time because a prefetch may have started during the waits above and
    // remembered an answer from before the record existed. It runs on failure too, which is why
    // the exception is held until afterwards.
    m_login.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> OssModeManager::clearMode()
{
    // Forgets the stored mode only: currentMode, m_hydrated and the loaded configuration stay
    // until the next switchTo.
    m_login.reset();
    co_await carryFlow(m_owner, m_storage->clearOssMode());
}

QCoro::Task<> OssModeManager::switchTo(int mode)
{
    // A loop rather than a single check, because another waiter may wake first and start its own
    // switch. Nothing suspends between leaving the loop and setting m_switching, so only one
    // caller gets through.
    while (m_switching) {
        auto running = m_switching;
        try {
            co_await carryFlow(m_owner, running->future());
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            // Its caller hears its failure; this switch looks again.
        }
    }
    auto mark = Completer<bool>::create();
    m_switching = mark;
    std::exception_ptr failure;
    try {
        co_await carryFlow(m_owner, ensureHydrated());
        // The mode is written even when it is already active, since clearMode may have emptied the
        // storage without changing m_hydrated.
        if (*m_hydrated == mode)
            co_await carryFlow(m_owner, m_storage->setOssMode(mode));
        else
            co_await carryFlow(m_owner, doSwitch(mode));
    } catch (const OwnerGone&) {
        // Only the local mark is used on this path, as the manager itself may be gone.
        mark->completeError(std::current_exception());
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before completing: a waiter resumes inside complete().
    m_switching.reset();
    if (failure) {
        mark->completeError(failure);
        std::rethrow_exception(failure);
    }
    mark->complete(true);
}

QCoro::Task<> OssModeManager::rebuildPanelClient()
{
    boardsdk::BoardSDK::instance().dispose(false);
    BoardSdkProvider::instance().invalidate();
    // The client is dropped here and only read to have it built now, so that a failure surfaces
    // inside doSwitch and triggers the rollback.
    co_await carryFlow(m_owner, BoardSdkProvider::instance().read());
}

QCoro::Task<> OssModeManager::doSwitch(int mode)
{
    int previous = 0;
    if (m_hydrated)
        previous = *m_hydrated;
    else
        previous = co_await carryFlow(m_owner, m_storage->getOssMode());
    // Loading and building come before the first change, so an error in either reaches the caller
    // with no rollback needed.
    const ConfigSettings loaded = co_await carryFlow(m_owner, ConfigFileLoader::loadFromFile());
    const ConfigSettings next = buildSettings(loaded, mode);
    logger().info(QStringLiteral("[OssMode] 切换配置来源 %1 → %2").arg(previous).arg(mode));
    BoardConfig::reset();
    currentMode = mode;
    std::exception_ptr failure;
    try {
        co_await carryFlow(m_owner, BoardConfig::initialize(next));
        co_await carryFlow(m_owner, BoardConfig::clearRacingCache());
        co_await carryFlow(m_owner, BoardConfig::refresh());
        co_await carryFlow(m_owner, BoardConfig::persistSnapshot());
        const QStringList panels = BoardConfig::allPanelUrls();
        // A configuration without panels is useless to the client, so it is handled as a failed
        // switch.
        if (panels.isEmpty())
            throw std::logic_error("init failed: no panels");
        const auto domains = BoardSdkProvider::instance().domainState();
        // The first panel becomes current, and what was learned about reachable domains under the
        // earlier mode is discarded.
        domains->setCurrentDomain(panels.first());
        domains->resetReachableDomains();
        co_await carryFlow(m_owner, clearPoolWithin3s(m_clearSubscribeUrlPool.function()));
        // Key and user agent change before the panel client is rebuilt, so the new client never
        // starts under the earlier mode's values.
        activateModeSideEffects(mode);
        co_await carryFlow(m_owner, rebuildPanelClient());
        // Stored as the last awaited step: a switch that fails or is cut short earlier leaves the
        // former mode for the next start.
        co_await carryFlow(m_owner, m_storage->setOssMode(mode));
        m_hydrated = mode;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().warning(QStringLiteral("[OssMode] 切换失败，回滚到 %1").arg(previous));
        // Awaited outside the handler, where C++ would not allow it. The caller then receives the
        // error of the switch, not one from the rollback.
        co_await carryFlow(m_owner, rollback(loaded, previous));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> OssModeManager::rollback(ConfigSettings settings, int previous)
{
    // The steps below have their own handlers so that one failing does not keep the next from
    // running. The settings passed in are those loaded from file, and buildSettings fits them to
    // the previous mode again.
    activateModeSideEffects(previous);
    try {
        const ConfigSettings restored = buildSettings(settings, previous);
        BoardConfig::reset();
        currentMode = previous;
        co_await carryFlow(m_owner, BoardConfig::initialize(restored));
        try {
            co_await carryFlow(m_owner, BoardConfig::refresh());
        } catch (...) {
            // The previous mode's snapshot-less state is still the best there is.
            logIgnoredFailure(u"OssMode");
        }
        const auto domains = BoardSdkProvider::instance().domainState();
        const QStringList panels = BoardConfig::allPanelUrls();
        // An empty panel list is tolerated here, unlike in doSwitch: there is no further mode to
        // fall back to.
        if (!panels.isEmpty())
            domains->setCurrentDomain(panels.first());
        domains->resetReachableDomains();
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // buildSettings may throw before the assignment above, which would leave currentMode at
        // the mode that failed.
        currentMode = previous;
    }
    try {
        co_await carryFlow(m_owner, clearPoolWithin3s(m_clearSubscribeUrlPool.function()));
    } catch (...) {
        logIgnoredFailure(u"OssMode");
    }
    try {
        co_await carryFlow(m_owner, rebuildPanelClient());
    } catch (...) {
        // The client is built again on its next read.
        logIgnoredFailure(u"OssMode");
    }
    // Set even if some steps failed, so that a repeated switchTo to the failed mode runs the full
    // switch again rather than just storing it.
    m_hydrated = previous;
}

} // namespace kestivo::account
