/*
 * Takes the client from a list of panel addresses to a ready SDK and keeps the address in use
 * current afterwards. The list comes from the saved snapshot or a remote fetch; the addresses are
 * raced, the winner is stored and the SDK is requested. A start from the snapshot is followed by a
 * detached refresh, and that refresh or a config change signal looks for another address once the
 * current one has left the list. Overlapping calls start no second run, and a generation number
 * discards late race results.
 */
#include "account/panel/board_initialization_notifier.h"

#include "account/config/board_config.h"
#include "account/panel/diagnostic_file.h"
#include "account/panel/direct_oss_fetch.h"
#include "account/panel/panel_endpoint.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/builtin_proxy_url.h"
#include "account/services/domain_racing_service.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/async/time_box.h"
#include "common/exception_text.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "common/log/log_sanitizer.h"
#include "common/text_keys.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("initialization_provider"));
    return instance;
}

// A set, so that a reordered or repeated address does not count as a change: {a, b} equals {b, a}.
// An error from the config read passes to the caller.
QSet<QString> panelUrlSet()
{
    const QStringList urls = BoardConfig::allPanelUrls();
    return QSet<QString>(urls.begin(), urls.end());
}

QCoro::Task<> ignoreFailure(QCoro::Task<bool> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logIgnoredFailure(u"Initialization");
    }
}

QCoro::Task<> clearRacingCacheQuietly()
{
    try {
        co_await BoardConfig::clearRacingCache();
    } catch (...) {
        logIgnoredFailure(u"Initialization");
    }
}

void reconcile()
{
    if (BoardInitializationNotifier::reconcileNodeLines)
        BoardInitializationNotifier::reconcileNodeLines();
}

} // namespace

BoardInitializationNotifier::BoardInitializationNotifier(std::shared_ptr<DomainStatusNotifier> domainStatus)
    : m_domainStatus(std::move(domainStatus))
    , m_state(reactive::Source<InitializationState>::make())
{
    m_isInitialized = reactive::select(
        m_state, [](const InitializationState& s) { return s.status == InitializationStatus::ready; });
    logger().info(QStringLiteral("[Initialization] Provider 已创建"));
    m_changeConnection = QObject::connect(&BoardConfig::configChangesAcrossResets(), &BoardConfigRelay::changed,
                                          &m_changeContext, [this] { onConfigChanged(); });
}

BoardInitializationNotifier::~BoardInitializationNotifier()
{
    QObject::disconnect(m_changeConnection);
}

QString BoardInitializationNotifier::currentDomain() const
{
    return m_domainStatus->state().currentDomain.value_or(QString());
}

void BoardInitializationNotifier::setCurrentDomain(const QString& domain)
{
    m_domainStatus->setDomain(domain);
}

// Raising the generation makes applyReachableDomains reject a race still under way; clearing the
// list alone would let its late report fill it again.
void BoardInitializationNotifier::resetRacing()
{
    ++m_generation;
    m_reachable.clear();
}

void BoardInitializationNotifier::resetReachableDomains()
{
    resetRacing();
    resubscribeConfigChanges();
}

void BoardInitializationNotifier::publish(InitializationState next)
{
    m_state->set(std::move(next));
}

void BoardInitializationNotifier::publishStep(const QString& step)
{
    InitializationState next = m_state->get();
    next.currentStepDescription = step;
    publish(std::move(next));
}

// A ready or running state ends the call at once, and a run still in its config phase is joined. A
// normal return therefore does not prove that the SDK is ready; the published state tells.
QCoro::Task<> BoardInitializationNotifier::initialize(bool bypassCache)
{
    const InitializationStatus status = m_state->get().status;
    if (status == InitializationStatus::ready) {
        logger().info(QStringLiteral("[Initialization] ✅ 已初始化，跳过重复执行"));
        co_return;
    }
    if (status == InitializationStatus::checkingDomain || status == InitializationStatus::initializingSDK) {
        logger().info(QStringLiteral("[Initialization] ⏳ 正在初始化中，跳过重复触发"));
        co_return;
    }
    if (m_inFlightInit) {
        logger().info(QStringLiteral("[Initialization] ⏳ 已有 init 在飞, await 同一 Future"));
        auto running = m_inFlightInit;
        co_await carryFlow(m_owner, running->future());
        co_return;
    }
    auto run = Completer<bool>::create();
    m_inFlightInit = run;
    logger().info(QStringLiteral("[Initialization] 🚀 开始初始化流程 (bypassCache=%1)")
                      .arg(bypassCache ? QStringLiteral("true") : QStringLiteral("false")));

    // Kept in a variable because C++ forbids co_await inside a catch handler, and the diagnostic
    // file below is written by an awaited call.
    std::exception_ptr failure;
    try {
        bool fromSnapshot = false;
        if (!bypassCache) {
            publishStep(localizedText(msg::xboardLoadingCacheConfig));
            const bool restored = co_await carryFlow(m_owner, BoardConfig::restoreSnapshot());
            // A snapshot that restores but holds no address counts as a miss, since a race needs
            // at least one candidate.
            fromSnapshot = restored && !BoardConfig::allPanelUrls().isEmpty();
        }
        if (fromSnapshot) {
            logger().info(
                QStringLiteral("[Initialization] 💾 快照命中，面板数: %1").arg(BoardConfig::allPanelUrls().size()));
            co_await runDomainAndSdk();
            m_lastKnown = panelUrlSet();
            detachTask(refreshInBackground());
        } else {
            logger().info(QStringLiteral("[Initialization] 🌐 走完整初始化 (OSS 实时拉取)"));
            co_await fullInitialize();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The waiters behind this run end with it, also when the notifier went.
    if (isOwnerGone(failure)) {
        run->completeError(failure);
        std::rethrow_exception(failure);
    }

    if (!failure) {
        // Cleared before completing, so that a waiter that resumes and calls initialize again does
        // not join a finished run. The comparison leaves a newer run in place.
        if (m_inFlightInit == run)
            m_inFlightInit.reset();
        run->complete(true);
        co_return;
    }

    static const QRegularExpression exceptionPrefix(QStringLiteral("^Exception:\\s*"));
    // Drops a leading label from the shown text: "Exception: no route" becomes "no route".
    const QString message = exceptionText(failure).remove(exceptionPrefix);
    logger().error(QStringLiteral("[Initialization] ❌ 初始化失败"), LogError::fromExceptionPtr(failure),
                   QStringLiteral("(无)"));
    try {
        co_await carryFlow(m_owner, DiagnosticFile::write(message + QStringLiteral("\n堆栈: (无)")));
    } catch (const OwnerGone&) {
        run->completeError(failure);
        throw;
    }
    // Published before the waiters are released, so they find the error text when they resume. A
    // failed status does not block a later call.
    InitializationState next = m_state->get();
    next.status = InitializationStatus::failed;
    next.errorMessage = message;
    next.currentStepDescription = localizedText(msg::xboardInitFailed);
    publish(std::move(next));
    if (m_inFlightInit == run)
        m_inFlightInit.reset();
    run->completeError(failure);
    std::rethrow_exception(failure);
}

// Tries the normal refresh first and the direct fetch only if the list is still empty. A timed-out
// refresh does not stop the start when addresses are already known.
QCoro::Task<> BoardInitializationNotifier::fullInitialize()
{
    const QSet<QString> before = panelUrlSet();
    logger().info(QStringLiteral("[Initialization] 当前面板URL数: %1").arg(before.size()));
    publishStep(localizedText(msg::xboardFetchingConfig));

    try {
        try {
            co_await carryFlow(m_owner, withTimeout(BoardConfig::refresh(), configRefreshLimit));
        } catch (const TimeoutException&) {
            logger().warning(QStringLiteral("[Initialization] 配置加载超时（20s）"));
        }
        logger().info(
            QStringLiteral("[Initialization] 远程配置加载完成，面板数: %1").arg(BoardConfig::allPanelUrls().size()));
        reconcile();
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[Initialization] 配置模块刷新失败: ") + QString::fromUtf8(e.what()));
    }

    const QSet<QString> now = panelUrlSet();
    // An empty side does not count as a change: {a, b} to {b, c} clears the cached race results,
    // {} to {b, c} leaves them.
    if (!before.isEmpty() && !now.isEmpty() && before != now) {
        logger().info(
            QStringLiteral("[Initialization] 域名列表已变化 (%1→%2)，清除竞速缓存").arg(before.size()).arg(now.size()));
        co_await carryFlow(m_owner, BoardConfig::clearRacingCache());
    }
    m_lastKnown = now;

    if (BoardConfig::allPanelUrls().isEmpty()) {
        logger().info(QStringLiteral("[Initialization] 🔄 启动直连 OSS fallback..."));
        try {
            co_await carryFlow(m_owner, withTimeout(DirectOssFetch::run(), directFetchLimit));
        } catch (const TimeoutException&) {
            logger().warning(QStringLiteral("[Initialization] 直连 OSS 超时（15s）"));
        } catch (const std::exception& e) {
            logger().warning(QStringLiteral("[Initialization] 直连 OSS 失败: ") + QString::fromUtf8(e.what()));
        }
    }

    // Without an address there is nothing to race. This outcome is reported through the failed
    // state and not by an exception, so initialize completes its run normally.
    if (BoardConfig::allPanelUrls().isEmpty()) {
        const QString text = localizedText(msg::errConnFailed);
        co_await carryFlow(m_owner, DiagnosticFile::write(text));
        InitializationState next = m_state->get();
        next.status = InitializationStatus::failed;
        next.errorMessage = text;
        next.currentStepDescription = localizedText(msg::xboardInitFailed);
        publish(std::move(next));
        co_return;
    }

    // Saved before the race, so a race or SDK failure does not cost the next start its snapshot.
    co_await carryFlow(m_owner, BoardConfig::persistSnapshot());
    co_await runDomainAndSdk();
    m_lastKnown = panelUrlSet();
}

// Callers make sure the list is not empty. The status moves from checkingDomain through
// initializingSDK to ready; initialize turns an exception on the way into failed.
QCoro::Task<> BoardInitializationNotifier::runDomainAndSdk()
{
    const QStringList urls = BoardConfig::allPanelUrls();
    logger().info(QStringLiteral("[Initialization] 🏎️ 开始并发竞速 (共%1个域名)").arg(urls.size()));
    InitializationState checking = m_state->get();
    checking.status = InitializationStatus::checkingDomain;
    checking.errorMessage.reset();
    checking.currentStepDescription = localizedText(msg::xboardConnectingServer);
    publish(std::move(checking));

    const QStringList proxies = co_await carryFlow(m_owner, racingProxyUrls());
    const auto winner = co_await carryFlow(m_owner, DomainRacingService::selectFastest(urls, true, proxies));
    // Without a winner the first address of the list is used, so the SDK still gets a candidate.
    const QString domain = winner ? winner->domain : urls.value(0);
    logger().info(QStringLiteral("[Initialization] 🏆 最快域名: %1 (%2ms)")
                      .arg(maskDomain(domain), winner ? QString::number(winner->responseTime) : QStringLiteral("N/A")));
    if (winner) {
        // The race carries its own copy of the number. If it holds 3 and a reset raises the member
        // to 4, its report is dropped.
        const int generation = ++m_generation;
        startCollectRace(urls, proxies, generation, false);
    }

    m_domainStatus->setDomain(domain);
    logger().info(QStringLiteral("[Initialization] 🔧 初始化 SDK"));
    InitializationState building = m_state->get();
    building.status = InitializationStatus::initializingSDK;
    building.currentDomain = domain;
    building.currentStepDescription = localizedText(msg::xboardInitializing);
    publish(std::move(building));

    co_await carryFlow(m_owner, BoardSdkProvider::instance().read());
    logger().info(QStringLiteral("[Initialization] ✅ SDK 初始化完成"));
    InitializationState ready = m_state->get();
    ready.status = InitializationStatus::ready;
    ready.errorMessage.reset();
    ready.lastChecked = QDateTime::currentDateTime();
    ready.currentStepDescription = localizedText(msg::xboardInitComplete);
    publish(std::move(ready));
}

// Races the full list in the background and reports to m_reachable. With requireAllowed, a report
// without a single permitted address is ignored, so it cannot replace the winner stored by
// doSwitchAway with an empty list.
void BoardInitializationNotifier::startCollectRace(QStringList urls, QStringList proxies, int generation,
                                                   bool requireAllowed)
{
    auto onAll = [this, watch = m_owner.watch(), generation, requireAllowed,
                  count = urls.size()](QList<DomainRacingResult> results) {
        // Must come first: the report can arrive after the notifier is gone, and using a member
        // would then touch freed memory.
        if (watch.gone())
            return;
        if (requireAllowed) {
            QStringList panels;
            try {
                panels = BoardConfig::allPanelUrls();
            } catch (const std::exception&) {
                panels.clear();
            }
            const bool anyAllowed = std::any_of(results.begin(), results.end(), [&](const DomainRacingResult& r) {
                return panelListAllows(panels, r.domain);
            });
            if (!anyAllowed)
                return;
        }
        if (!applyReachableDomains(generation, results) || requireAllowed)
            return;
        logger().info(QStringLiteral("[Initialization] 后台竞速完成: %1/%2 可达").arg(results.size()).arg(count));
        for (qsizetype i = 0; i < m_reachable.size(); ++i) {
            logger().info(QStringLiteral("[Initialization]   #%1: %2 (%3ms)")
                              .arg(i + 1)
                              .arg(maskDomain(m_reachable.at(i).domain))
                              .arg(m_reachable.at(i).responseTime));
        }
    };
    // Captures nothing and takes its data as parameters, which move into the coroutine frame.
    // Captures would live in the lambda object, which is destroyed when this method returns,
    // perhaps before the race ends.
    auto race = [](QStringList candidates, QStringList through,
                   std::function<void(QList<DomainRacingResult>)> report) -> QCoro::Task<> {
        try {
            co_await DomainRacingService::raceCollectAllDomains(std::move(candidates), std::move(report),
                                                                std::move(through));
        } catch (...) {
            logIgnoredFailure(u"Initialization");
        }
    };
    detachTask(race(std::move(urls), std::move(proxies), std::move(onAll)));
}

// Stores a race report unless the generation has moved on, and filters out addresses the current
// panel list does not allow. True means the report was accepted, even if the filter left nothing.
bool BoardInitializationNotifier::applyReachableDomains(int generation, const QList<DomainRacingResult>& results)
{
    if (generation != m_generation) {
        logger().info(QStringLiteral("[Initialization] 后台竞速结果已过期(链路已切换)，丢弃"));
        return false;
    }
    QList<DomainRacingResult> kept;
    try {
        const QStringList panels = BoardConfig::allPanelUrls();
        for (const auto& result : results) {
            if (panelListAllows(panels, result.domain))
                kept << result;
        }
    } catch (const std::exception&) {
        // If the list cannot be read, the whole report is taken unfiltered, replacing what the
        // loop had gathered.
        kept = results;
    }
    m_reachable = dedupeByDomain(std::move(kept));
    return true;
}

// Sorting first puts the fastest entry of a domain ahead of its duplicates, so the loop keeps the
// first it meets. X at 80 ms, y at 60 ms and x at 50 ms give x, then y.
QList<DomainRacingResult> BoardInitializationNotifier::dedupeByDomain(QList<DomainRacingResult> results)
{
    std::stable_sort(results.begin(), results.end(),
                     [](const auto& a, const auto& b) { return a.responseTime < b.responseTime; });
    QSet<QString> seen;
    QList<DomainRacingResult> unique;
    for (const auto& result : results) {
        const QString key = result.domain.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique << result;
    }
    return unique;
}

// The proxy is optional: a missing or empty address, or a failed lookup, gives an empty list and
// the race goes on without one.
QCoro::Task<QStringList> BoardInitializationNotifier::racingProxyUrls()
{
    try {
        const auto url = co_await builtinProxyUrl();
        if (url && !url->isEmpty())
            co_return QStringList { *url };
    } catch (...) {
        logIgnoredFailure(u"Initialization");
    }
    co_return QStringList {};
}

// Disconnecting first keeps the handler from running twice for one change. The present list
// becomes the new baseline, so only later changes count.
void BoardInitializationNotifier::resubscribeConfigChanges()
{
    QObject::disconnect(m_changeConnection);
    try {
        m_lastKnown = panelUrlSet();
    } catch (const std::exception&) {
        m_lastKnown = QSet<QString> {};
    }
    m_changeConnection = QObject::connect(&BoardConfig::configChangesAcrossResets(), &BoardConfigRelay::changed,
                                          &m_changeContext, [this] { onConfigChanged(); });
}

// Compares the list with the recorded one. An empty list triggers nothing but is still recorded,
// and a read error leaves the record untouched.
void BoardInitializationNotifier::onConfigChanged()
{
    QSet<QString> current;
    try {
        current = panelUrlSet();
    } catch (const std::exception&) {
        return;
    }
    if (m_lastKnown && !current.isEmpty() && *m_lastKnown != current) {
        logger().info(QStringLiteral("[Initialization] 配置流检测到域名变化，清除竞速缓存"));
        detachTask(clearRacingCacheQuietly());
        // An address is switched only in the ready state, so that this does not compete with an
        // initialize still choosing one.
        if (m_state->get().status == InitializationStatus::ready)
            detachTask(ignoreFailure(switchAwayFromRetiredDomain()));
    }
    m_lastKnown = current;
}

// The snapshot is saved only after the refresh succeeded in time. Unlike in fullInitialize, a
// timeout skips the remaining steps, the switch included.
QCoro::Task<> BoardInitializationNotifier::refreshInBackground()
{
    try {
        const QSet<QString> before = panelUrlSet();
        co_await carryFlow(m_owner, withTimeout(BoardConfig::refresh(), configRefreshLimit));
        reconcile();
        co_await carryFlow(m_owner, BoardConfig::persistSnapshot());
        const QSet<QString> now = panelUrlSet();
        if (!before.isEmpty() && !now.isEmpty() && before != now) {
            logger().info(QStringLiteral("[Initialization] 后台刷新发现域名变化 → 清除竞速缓存"));
            co_await carryFlow(m_owner, BoardConfig::clearRacingCache());
        }
        m_lastKnown = now;
        // Asked for even when the sets are equal; doSwitchAway returns early if the address in use
        // is still listed.
        co_await switchAwayFromRetiredDomain();
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[Initialization] 后台 OSS 刷新失败（不影响使用）: ")
                         + QString::fromUtf8(e.what()));
    }
}

// The change signal and the background refresh can ask for the same switch. A second caller waits
// for the first and gets its result, so one race serves both.
QCoro::Task<bool> BoardInitializationNotifier::switchAwayFromRetiredDomain()
{
    if (m_inFlightSwitch) {
        auto running = m_inFlightSwitch;
        const bool moved = co_await carryFlow(m_owner, running->future());
        co_return moved;
    }
    auto run = Completer<bool>::create();
    m_inFlightSwitch = run;
    bool moved = false;
    std::exception_ptr failure;
    try {
        moved = co_await doSwitchAway();
    } catch (...) {
        failure = std::current_exception();
    }
    // The waiters behind this run end with it, also when the notifier went.
    if (isOwnerGone(failure)) {
        run->completeError(failure);
        std::rethrow_exception(failure);
    }
    // Cleared on success and failure alike, before the waiters are released, so the next request
    // starts a fresh attempt.
    if (m_inFlightSwitch == run)
        m_inFlightSwitch.reset();
    if (failure) {
        run->completeError(failure);
        std::rethrow_exception(failure);
    }
    run->complete(moved);
    co_return moved;
}

// Does nothing while the current address is still listed, or when there is no list or no address
// to replace. Otherwise it races the new list; false means the address was not changed.
QCoro::Task<bool> BoardInitializationNotifier::doSwitchAway()
{
    const QStringList urls = BoardConfig::allPanelUrls();
    const std::optional<QString> current = m_domainStatus->state().currentDomain;
    if (urls.isEmpty() || !current || current->isEmpty() || panelListContains(urls, *current))
        co_return false;
    logger().info(QStringLiteral("[Initialization] 在用地址 %1 已不在 OSS 最新列表 → 在新列表里重新选")
                      .arg(maskDomain(*current)));
    const QStringList noProxies;
    const auto winner = co_await carryFlow(m_owner, DomainRacingService::selectFastest(urls, true, noProxies));
    // The retired address stays in use until a later refresh or change signal tries again.
    if (!winner) {
        logger().warning(
            QStringLiteral("[Initialization] OSS 新列表暂时一个都连不上,先沿用 %1").arg(maskDomain(*current)));
        co_return false;
    }
    // The race suspended this coroutine, so both sides are checked again. If the address went from
    // a to b meanwhile, storing the winner would undo a newer choice.
    if (m_domainStatus->state().currentDomain != current
        || !panelListContains(BoardConfig::allPanelUrls(), winner->domain)) {
        logger().info(QStringLiteral("[Initialization] 竞速期间地址 / 列表已被其他流程更新,放弃本次切换"));
        co_return false;
    }
    // A race begun for the old list can no longer overwrite m_reachable, which holds just the
    // winner until the new race reports.
    const int generation = ++m_generation;
    m_reachable = { *winner };
    m_domainStatus->setDomain(winner->domain);
    InitializationState next = m_state->get();
    next.currentDomain = winner->domain;
    publish(std::move(next));
    try {
        // A failure here does not undo the switch: the new address is already stored and
        // published.
        boardsdk::BoardSDK::instance().switchBaseUrl(winner->domain);
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[Initialization] SDK 原地换地址失败(忽略,下次重建读新地址): ")
                         + QString::fromUtf8(e.what()));
    }
    logger().info(QStringLiteral("[Initialization] 已切到 ") + maskDomain(winner->domain));
    startCollectRace(urls, {}, generation, true);
    co_return true;
}

// The state is reset first, because initialize returns at once on ready. The SDK and the snapshot
// are dropped before initialize is called, so neither outlives the refresh.
QCoro::Task<> BoardInitializationNotifier::refresh()
{
    logger().info(QStringLiteral("[Initialization] 🔄 刷新初始化状态（强制 OSS）"));
    publish(InitializationState {});
    BoardSdkProvider::instance().invalidate();
    logger().info(QStringLiteral("[Initialization] SDK Provider 缓存已清除"));
    co_await carryFlow(m_owner, BoardConfig::clearSnapshot());
    co_await initialize(true);
}

} // namespace kestivo::account
