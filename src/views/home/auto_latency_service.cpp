/*
 * Tests the nodes of one proxy group in a batch and remembers when each last answered. A request
 * passes the state checks, waits for the core unless forced, picks a group, then either joins that
 * group's running batch or registers its own and runs it. The batch drops pseudo outbounds and
 * fresh nodes, measures the rest, and may flush DNS and measure again. The borrowed holders can be
 * taken back during any await, so they are checked again after one before they are read.
 */
#include "views/home/auto_latency_service.h"

#include "common/constant.h"
#include "common/enum_traits.h"
#include "common/holder_container.h"
#include "common/log/file_logger.h"
#include "common/log/log_error.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/proxy_selectors.h"
#include "state/holders/state_selectors.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("auto_latency_service"));
    return instance;
}

// Sixteen checks have fifteen pauses between them: 15 * 400 ms = 6 s, plus the time the checks
// themselves take.
constexpr int kCoreChecks = 16;
constexpr std::chrono::milliseconds kCoreCheckSpacing { 400 };

} // namespace

// The scheduler reference is read from m_deps, so m_deps must stay declared before m_scheduler in
// the class.
AutoLatencyService::AutoLatencyService(AutoLatencyDeps deps)
    : m_deps(std::move(deps))
    , m_scheduler(m_deps.scheduler ? *m_deps.scheduler : Scheduler::system())
{ }

void AutoLatencyService::initialize(HolderContainer* holders)
{
    if (m_isActive && holders == m_holders) {
        logger().debug(QStringLiteral("服务已使用相同ref初始化，跳过重复初始化"));
        return;
    }
    // A different lender replaces the pointer even when the service is already active; the caches
    // carry over.
    m_holders = holders;
    if (m_isActive) {
        logger().debug(QStringLiteral("服务ref已更新"));
        return;
    }
    m_isActive = true;
    logger().info(QStringLiteral("自动延迟测试服务已启动"));
}

void AutoLatencyService::detach(HolderContainer* holders)
{
    // Views may overlap: if B initialised after A, A's later detach must leave B's holders in
    // place.
    if (m_holders == holders)
        m_holders = nullptr;
}

bool AutoLatencyService::ensureServiceActive() const
{
    if (!m_isActive || !m_holders) {
        logger().warning(QStringLiteral("服务未激活或没有可用的ref，跳过"));
        return false;
    }
    if (m_holders->get(groupsProvider).state().isEmpty()) {
        logger().debug(QStringLiteral("代理组数据尚未加载，跳过测试"));
        return false;
    }
    const Mode mode = m_holders->get(patchClashConfigProvider).state().mode;
    if (mode != Mode::global && mode != Mode::rule) {
        logger().debug(QStringLiteral("当前模式(") + enumName(mode) + QStringLiteral(")不支持延迟测试"));
        return false;
    }
    return true;
}

// In global mode this is the group named GLOBAL. In rule mode it is the first visible group with a
// recorded selection, then the first visible group. Both fall back to the first group in the list,
// and other modes give none. The group is returned as a copy, so it outlives later changes to the
// list.
std::optional<Group> AutoLatencyService::currentGroup() const
{
    if (!m_holders)
        return std::nullopt;
    const auto& groups = m_holders->get(groupsProvider).state();
    if (groups.isEmpty())
        return std::nullopt;
    const auto selected = m_holders->use(selectedMapProvider)->get();
    const Mode mode = m_holders->get(patchClashConfigProvider).state().mode;
    const QString global = QStringLiteral("GLOBAL");
    if (mode == Mode::global) {
        for (const auto& g : groups) {
            if (g.name == global)
                return g;
        }
        return groups.first();
    }
    if (mode != Mode::rule)
        return std::nullopt;
    const auto visible = [&](const Group& g) { return !g.hidden.value_or(false) && g.name != global; };
    for (const auto& g : groups) {
        if (visible(g) && !selected.value(g.name).isEmpty())
            return g;
    }
    for (const auto& g : groups) {
        if (visible(g))
            return g;
    }
    return groups.first();
}

// Only nodes that gave a positive delay have an entry, so an unknown or timed-out node is due at
// once. A result exactly 2 minutes old is due again.
bool AutoLatencyService::shouldTestProxy(const QString& name) const
{
    const auto it = m_lastTestedAt.constFind(name);
    if (it == m_lastTestedAt.constEnd())
        return true;
    // A time ahead of now (never on a steady clock, but cheap to rule out)
    // counts as fresh.
    return m_scheduler.now() - *it >= kFreshFor;
}

// A missing, zero or negative delay counts as no answer. With no earlier flush, {none, -1, 0}
// gives true, {none, -1, 120} gives false because one node answered, and two failed nodes give
// false as too few to judge by. An earlier flush must lie at least 90 s back.
bool AutoLatencyService::shouldFlushDnsAfterBatch(const QList<std::optional<int>>& delays,
                                                  std::optional<Scheduler::TimePoint> lastFlush,
                                                  Scheduler::TimePoint now)
{
    if (delays.size() < 3)
        return false;
    for (const auto& delay : delays) {
        if (delay && *delay > 0)
            return false;
    }
    return !lastFlush || now - *lastFlush >= kFlushSpacing;
}

QCoro::Task<bool> AutoLatencyService::waitForCore()
{
    // The pause comes before each repeated check, not after, so a core that is ready at once costs
    // no delay and the last failure is reported without a further wait.
    for (int check = 0; check < kCoreChecks; ++check) {
        if (check > 0)
            co_await sleepOn(m_scheduler, kCoreCheckSpacing);
        // Awaited into a variable: g++ 12 mishandles an await inside a condition.
        const bool ready = co_await m_deps.coreReady();
        if (ready)
            co_return true;
    }
    co_return false;
}

QString AutoLatencyService::testUrl() const
{
    // Reads m_holders unchecked: call it only after a null check with no suspension in between, as
    // runBatch does before its first await.
    return m_holders->get(appSettingProvider).state().testUrl;
}

// The result matches the names index by index, or is empty once the holders are gone. An empty
// list leads to neither a DNS flush nor a freshness entry in runBatch.
QList<std::optional<int>> AutoLatencyService::shownDelays(const QStringList& names) const
{
    QList<std::optional<int>> delays;
    if (!m_holders)
        return delays;
    for (const auto& name : names)
        delays.append(
            m_holders->use(getDelayProvider, std::pair<QString, std::optional<QString>>(name, std::nullopt))->get());
    return delays;
}

QCoro::Task<bool> AutoLatencyService::testCurrentGroupNodes(bool forceTest, std::optional<Group> group)
{
    if (!ensureServiceActive())
        co_return false;
    // A forced test skips the wait for the core as well as the freshness check.
    bool coreReady = forceTest;
    if (!coreReady)
        coreReady = co_await waitForCore();
    if (!coreReady) {
        logger().debug(QStringLiteral("核 ~6s 内未就绪,跳过自动批量测速(避免缓存假超时)"));
        co_return false;
    }
    // The view may have detached its holders while the core was awaited.
    if (!m_holders)
        co_return false;
    if (!group)
        group = currentGroup();
    if (!group || group->all.isEmpty()) {
        logger().debug(QStringLiteral("未找到当前组或组为空，跳过批量测试"));
        co_return false;
    }
    const QString name = group->name;
    // The second caller only waits: it gets true whatever the batch's own result, and its
    // forceTest does not start another measurement.
    if (const auto running = m_inFlightByGroup.value(name)) {
        logger().debug(QStringLiteral("组 ") + name + QStringLiteral(" 已在测速中, await 已有任务完成"));
        co_await running->future();
        co_return true;
    }
    auto mine = Completer<bool>::create();
    // Registered before the batch first suspends, so a request arriving meanwhile finds it and
    // joins.
    m_inFlightByGroup.insert(name, mine);
    bool result = true;
    try {
        result = co_await runBatch(std::move(*group), forceTest);
    } catch (...) {
        logger().error(QStringLiteral("批量延迟测试失败"), LogError::fromExceptionPtr(std::current_exception()));
        // A batch that threw still counts as handled, and control goes on to the cleanup below.
        result = true;
    }
    // Only this batch's own entry: a cache clear may have let a newer batch
    // of the same group in meanwhile.
    if (m_inFlightByGroup.value(name) == mine)
        m_inFlightByGroup.remove(name);
    // Reached after a failure too, otherwise joined callers would wait forever. The entry is
    // removed first, so a caller resumed here cannot join a finished batch.
    mine->complete(true);
    co_return result;
}

QCoro::Task<bool> AutoLatencyService::runBatch(Group group, bool forceTest)
{
    QStringList candidates;
    for (const auto& proxy : group.all) {
        // The cap counts accepted candidates, so skipped pseudo outbounds do not use it up.
        if (candidates.size() >= kMaxNodes)
            break;
        if (!isPseudoOutbound(proxy.name) && !isPseudoOutbound(proxy.type))
            candidates.append(proxy.name);
    }
    if (candidates.isEmpty()) {
        logger().debug(QStringLiteral("组 ") + group.name + QStringLiteral(" 无可测节点(全是内置伪出口),跳过"));
        co_return false;
    }
    QStringList nodes;
    for (const auto& node : candidates) {
        if (forceTest || shouldTestProxy(node))
            nodes.append(node);
    }
    if (nodes.isEmpty()) {
        logger().debug(QStringLiteral("组 ") + group.name + QStringLiteral(" 全部 ")
                       + QString::number(candidates.size()) + QStringLiteral(" 个节点缓存有效（2min 内已测过），跳过"));
        co_return true;
    }
    logger().info(QStringLiteral("开始批量测试当前组 ") + group.name + QStringLiteral("：")
                  + QString::number(nodes.size()) + u'/' + QString::number(candidates.size())
                  + QStringLiteral(" 节点（forceTest=") + (forceTest ? QStringLiteral("true") : QStringLiteral("false"))
                  + QStringLiteral("）"));
    logger().debug(QStringLiteral("测试节点列表: ") + nodes.join(QStringLiteral(", ")));

    // Kept in a local, so the repeat test uses the same address and needs no second read of the
    // holders.
    const QString url = testUrl();
    co_await m_deps.delayTest(nodes, url);

    const auto now = m_scheduler.now();
    if (shouldFlushDnsAfterBatch(shownDelays(nodes), m_lastDnsFlushAt, now)) {
        // Stamped before the flush is awaited: a failed flush also starts the 90 s spacing, and a
        // batch of another group finishing meanwhile does not flush again.
        m_lastDnsFlushAt = now;
        const bool flushed = co_await m_deps.flushDnsCache();
        logger().info(QStringLiteral("整组 ") + QString::number(nodes.size()) + QStringLiteral(" 个节点全部超时:")
                      + (flushed ? QStringLiteral("已清内核 DNS 缓存,重新测一次")
                                 : QStringLiteral("清内核 DNS 缓存失败,不重测")));
        if (flushed && m_holders)
            co_await m_deps.delayTest(nodes, url);
    }

    // Time and delays are read again here, because the repeat test may have changed them. Nodes
    // without a positive delay get no entry, which leaves them due at the next request.
    const auto measuredAt = m_scheduler.now();
    const auto delays = shownDelays(nodes);
    for (qsizetype i = 0; i < delays.size(); ++i) {
        if (delays[i] && *delays[i] > 0)
            m_lastTestedAt.insert(nodes[i], measuredAt);
    }
    logger().info(QStringLiteral("批量延迟测试完成"));
    co_return true;
}

void AutoLatencyService::clearCacheOnLogout()
{
    m_lastTestedAt.clear();
    // This forgets running batches without cancelling them. Their callers hold the completer
    // themselves and still finish, while a new request for the same group starts its own batch.
    m_inFlightByGroup.clear();
    logger().info(QStringLiteral("已清空节点延迟缓存 (logout/订阅切换)"));
}

void AutoLatencyService::clearCacheOnNetworkChange()
{
    // A delay measured over the previous network says nothing about the new one, so every node
    // becomes due again.
    m_lastTestedAt.clear();
    m_inFlightByGroup.clear();
    logger().info(QStringLiteral("已清空节点延迟缓存 (网络切换)"));
}

} // namespace kestivo
