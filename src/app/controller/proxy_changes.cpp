/*
 * Carries the user's picks, mode and settings to the running core and keeps the current profile's
 * record in step. A pick waits on its group's timer, is sent, and the groups are then read back to
 * see whether the core uses the node; a pick that did not take loses its record. Mode and settings
 * share one update path, run at once or debounced, which turns into a full setup when TUN cannot
 * be toggled on the running core. While the owner lives, each enter needs its leave, or the group
 * counts as changing for good.
 */
#include "app/controller/proxy_changes.h"

#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/utils.h"
#include "core/facade/mihomo_core.h"
#include "core/mihomo/core_error.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/proxy_selectors.h"
#include "state/holders/state_selectors.h"

#include <QTimer>

#include <algorithm>

namespace kestivo {

ProxyChanges::ProxyChanges(AppController& controller)
    : m_controller(controller)
{ }

ProxyChanges::~ProxyChanges()
{
    // A pick still waiting is dropped with its timer and never reaches the core.
    qDeleteAll(m_pending);
}

void ProxyChanges::leave(const QString& group)
{
    // Marks are counted because they overlap: a debounced pick holds one from the click and
    // changeProxy adds a second, so the count goes 1, 2, 1, 0. The entry goes at 0, which keeps
    // the hash to groups that are changing.
    auto it = m_inFlight.find(group);
    if (it != m_inFlight.end() && --*it <= 0)
        m_inFlight.erase(it);
}

void ProxyChanges::changeProxyDebounce(const QString& group, const QString& node)
{
    // A reference into the hash, so the timer created below is stored under the group at once.
    QTimer*& timer = m_pending[group];
    if (!timer) {
        // One mark per pending pick: a replaced pick hands its mark on.
        enter(group);
        timer = new QTimer();
        timer->setSingleShot(true);
    }
    // Drops the connection that carries the earlier node; without this both nodes would be sent
    // when the timer fires. Starting the timer again below restarts the full wait.
    timer->disconnect();
    QObject::connect(timer, &QTimer::timeout, [this, watch = m_owner.watch(), group, node] {
        if (watch.gone())
            return;
        // The entry goes before the send starts, so a pick made during the send gets a new timer
        // and a mark of its own.
        delete m_pending.take(group);
        detachTask(runDebounced(group, node));
    });
    timer->start(kDebounce);
}

QCoro::Task<> ProxyChanges::runDebounced(QString group, QString node)
{
    // The failure is held back until the mark is released, then passed on. When the owner is gone
    // its members are gone too, so that case leaves at once without touching m_inFlight.
    std::exception_ptr failure;
    try {
        co_await changeProxy(group, node);
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    leave(group);
    if (failure)
        std::rethrow_exception(failure);
}

bool ProxyChanges::isSmartGroup(const QString& group) const
{
    // A group that is not in the state counts as not smart.
    const auto found = getGroup(m_controller.holders().get(groupsProvider).state(), group);
    return found && found->type == GroupType::Smart;
}

QCoro::Task<bool> ProxyChanges::changeProxy(QString group, QString node)
{
    // Refused before enter, so this exit has no mark to release.
    if (isSmartGroup(group))
        co_return false;
    enter(group);
    std::exception_ptr failure;
    bool taken = false;
    try {
        taken = co_await changeProxyInner(group, node);
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    leave(group);
    if (failure)
        std::rethrow_exception(failure);
    co_return taken;
}

// Strings are taken by value because the coroutine outlives the caller's arguments once it
// suspends. Nothing is recorded here; updateCurrentSelectedMap writes the record, and this only
// removes it when the node did not take.
QCoro::Task<bool> ProxyChanges::changeProxyInner(QString group, QString node)
{
    ChangeProxyParams params;
    params.groupName = group;
    params.proxyName = node;
    const std::optional<CoreError> refused = co_await carryFlow(m_owner, m_controller.core().changeProxy(params));
    auto& groups = m_controller.groups();
    if (refused) {
        removeCurrentSelection(group, node);
        m_controller.log(QStringLiteral("[changeProxy] ") + group + QStringLiteral(" → ") + node
                         + QStringLiteral(" 失败,已清掉本地记录"));
        m_controller.showNotifier(appLocalizations().text(QStringLiteral("nodeSwitchFailed")), ToastKind::error);
        // Read again after a refusal too, so the state shows the node the core kept.
        co_await carryFlow(m_owner, groups.updateGroups());
        co_return false;
    }
    // Not awaited, so the check below does not wait for the closing. The core is a parameter and
    // not a capture: the lambda object dies with this statement, while parameters live on in the
    // coroutine.
    if (shouldCloseConnectionsOnSwitch())
        detachTask([](MihomoCore& core) -> QCoro::Task<> { co_await core.closeConnections(); }(m_controller.core()));
    m_controller.addCheckIpNumDebounce();
    co_await carryFlow(m_owner, groups.updateGroups());

    // Looked up only after the groups were read again; an earlier copy would still show the node
    // from before the switch.
    const auto found = getGroup(m_controller.holders().get(groupsProvider).state(), group);
    if (found && isComputedSelected(found->type)) {
        const QString inUse = found->realNow();
        // For example, node A was sent but the group reports B: the record of A is dropped, the
        // toast names B and the answer is false. An empty answer proves nothing and counts as
        // taken.
        if (!inUse.isEmpty() && inUse != node) {
            removeCurrentSelection(group, node);
            m_controller.log(QStringLiteral("[changeProxy] ") + group + QStringLiteral(" 钉 ") + node
                             + QStringLiteral(" 没生效(内核仍用 ") + inUse
                             + QStringLiteral("),多半是该节点健康检查不通过"));
            m_controller.showNotifier(appLocalizations().text(QStringLiteral("nodeUnavailableFallback"), { inUse }),
                                      ToastKind::info);
            co_return false;
        }
    }
    co_return true;
}

void ProxyChanges::storeCurrent(const std::function<void(Profile&)>& change)
{
    // Works on a copy of the profile that is current at this moment and stores it whole; without a
    // current profile the change is dropped.
    if (const auto profile = m_controller.currentProfile())
        m_controller.setProfile(profile->copyWith(change));
}

void ProxyChanges::updateCurrentSelectedMap(const QString& group, const QString& node)
{
    const auto profile = m_controller.currentProfile();
    // An unchanged record is not stored again. contains is asked as well because value alone gives
    // an empty string for a missing group, which would pass for a record of an empty node.
    if (isSmartGroup(group) || !profile
        || (profile->selectedMap.contains(group) && profile->selectedMap.value(group) == node))
        return;
    storeCurrent([&](Profile& p) { p.selectedMap.insert(group, node); });
}

void ProxyChanges::removeCurrentSelectedMapKey(const QString& group)
{
    const auto profile = m_controller.currentProfile();
    if (!profile || !profile->selectedMap.contains(group))
        return;
    storeCurrent([&](Profile& p) { p.selectedMap.remove(group); });
}

void ProxyChanges::removeCurrentSelection(const QString& group, const QString& node)
{
    const auto profile = m_controller.currentProfile();
    if (profile && profile->selectedMap.contains(group) && profile->selectedMap.value(group) == node)
        removeCurrentSelectedMapKey(group);
}

bool ProxyChanges::shouldCloseConnectionsOnSwitch() const
{
    return m_controller.holders().get(appSettingProvider).state().closeConnections;
}

void ProxyChanges::changeMode(Mode mode)
{
    // The state must change before pushMode starts: that takes no mode and sends what
    // updateParamsProvider holds.
    m_controller.holders().get(patchClashConfigProvider).updateState([mode](const ClashConfig& patch) {
        return patch.copyWith([mode](ClashConfig& c) { c.mode = mode; });
    });
    m_controller.savePreferencesDebounce();
    // Only global mode moves the current group; the other modes leave the name as it was.
    if (mode == Mode::global)
        updateCurrentGroupName(QStringLiteral("GLOBAL"));
    detachTask(pushMode());
}

QCoro::Task<> ProxyChanges::pushMode()
{
    // A debounced update still waiting would send the settings a second time, right after this
    // one.
    m_controller.debouncer().cancel(FunctionTag::updateClashConfig);
    try {
        co_await updateClashConfig();
    } catch (...) {
        // Other failures are only logged, and the steps below still run.
        if (isOwnerGone(std::current_exception()))
            throw;
        m_controller.log(QStringLiteral("[changeMode] 下发模式失败: ") + errorText(std::current_exception()));
    }
    if (shouldCloseConnectionsOnSwitch())
        co_await carryFlow(m_owner, m_controller.core().closeConnections());
    m_controller.groups().updateGroupsDebounce();
    m_controller.addCheckIpNumDebounce();
}

// Changes the state only: unlike changeMode it neither saves the preferences nor pushes to the
// core itself.
void ProxyChanges::updateMode()
{
    m_controller.holders().get(patchClashConfigProvider).updateState([](const ClashConfig& patch) {
        return patch.copyWith([](ClashConfig& c) {
            c.mode = c.mode == Mode::rule ? Mode::global : c.mode == Mode::global ? Mode::direct : Mode::rule;
        });
    });
}

void ProxyChanges::updateCurrentGroupName(const QString& group)
{
    const auto profile = m_controller.currentProfile();
    if (!profile || profile->currentGroupName == group)
        return;
    storeCurrent([&](Profile& p) { p.currentGroupName = group; });
}

std::optional<QString> ProxyChanges::getCurrentGroupName() const
{
    const auto profile = m_controller.currentProfile();
    return profile ? profile->currentGroupName : std::nullopt;
}

void ProxyChanges::updateCurrentUnfoldSet(const OrderedSet<QString>& unfolded)
{
    storeCurrent([&](Profile& p) { p.unfoldSet = unfolded; });
}

QCoro::Task<> ProxyChanges::updateClashConfig()
{
    // No page mounts a loading scaffold yet: the update runs directly.
    co_await updateClashConfigInner();
}

// Sends the hot-update settings, or runs the full setup in their place. Callers handle the
// failure: pushMode logs it, the debounced path checks whether the core has died.
QCoro::Task<> ProxyChanges::updateClashConfigInner()
{
    UpdateParams params = m_controller.holders().use(updateParamsProvider)->get();
    co_await carryFlow(m_owner, m_controller.coreConfig().requestAdmin(params.tun.enable));
    // Read after the admin request, so its outcome can count. This value, not the setting copied
    // into params above, is what gets sent.
    const bool wantedTun = m_controller.holders().get(realTunEnableProvider).state();
    auto& handler = m_controller.core().clashInterface();
    // For example, TUN is wanted, not active, and the core cannot toggle it while running: the
    // full setup runs and the hot update is skipped. When TUN already matches, the hot update is
    // enough.
    if (wantedTun != handler.tunActive() && !handler.canHotToggleTun()) {
        co_await carryFlow(m_owner, m_controller.coreConfig().setupClashConfig());
        co_return;
    }
    params.tun.enable = wantedTun;
    const std::optional<CoreError> refused = co_await carryFlow(m_owner, m_controller.core().updateConfig(params));
    if (refused)
        throw CoreSetupException(*refused);
}

void ProxyChanges::updateClashConfigDebounce()
{
    m_controller.debouncer().call(FunctionTag::updateClashConfig, [this, watch = m_owner.watch()] {
        if (watch.gone())
            return;
        // The object comes in as a parameter, since captures would die with the temporary lambda.
        detachTask([](ProxyChanges& self) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await self.updateClashConfig();
            } catch (...) {
                if (isOwnerGone(std::current_exception()))
                    throw;
                // Kept for later because C++ allows no co_await inside a catch block.
                failure = std::current_exception();
            }
            if (failure)
                co_await carryFlow(self.m_owner,
                                   self.m_controller.coreConfig().resetIfConnectedCoreDead(
                                       QStringLiteral("update-debounce"), failure));
        }(*this));
    });
}

QList<Proxy> ProxyChanges::getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl) const
{
    return sortProxies(m_controller.holders(), proxies, testUrl);
}

QList<Proxy> ProxyChanges::sortProxies(HolderContainer& holders, const QList<Proxy>& proxies,
                                       const std::optional<QString>& testUrl)
{
    switch (holders.get(proxiesStyleSettingProvider).state().sortType) {
    case ProxiesSortType::none:
        return proxies;
    case ProxiesSortType::delay: {
        // The state is read once for the whole list: a selector per node
        // made a large group's sort slow.
        const ShownDelays delays = ShownDelays::current(holders, testUrl);
        // delays is captured by reference, which holds because sortOfDelay calls the function only
        // before it returns.
        return sortOfDelay(proxies, [&delays](const Proxy& proxy) { return delays.of(proxy.name); });
    }
    case ProxiesSortType::name:
        return sortOfName(proxies);
    }
    return proxies;
}

QList<Proxy> ProxyChanges::sortOfName(QList<Proxy> proxies)
{
    const Utils& u = utils();
    QList<std::pair<QString, Proxy>> keyed;
    keyed.reserve(proxies.size());
    // The list is this function's own copy, so moving nodes out leaves the caller's list whole.
    // Each key is computed once here instead of in every comparison.
    for (Proxy& proxy : proxies)
        keyed.append({ u.getPinyin(proxy.name), std::move(proxy) });
    // Stable, so nodes with equal keys keep their given order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&u](const auto& a, const auto& b) { return u.sortByChar(a.first, b.first) < 0; });
    QList<Proxy> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, proxy] : keyed)
        sorted.append(std::move(proxy));
    return sorted;
}

QList<Proxy> ProxyChanges::sortOfDelay(QList<Proxy> proxies,
                                       const std::function<std::optional<int>(const Proxy&)>& delay)
{
    QList<std::pair<std::optional<int>, Proxy>> keyed;
    keyed.reserve(proxies.size());
    for (Proxy& proxy : proxies) {
        auto value = delay(proxy);
        // -1 marks a failed test and is treated as unknown; as a number it would sort first.
        if (value && *value == -1)
            value.reset();
        keyed.append({ value, std::move(proxy) });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Two unknown delays compare as equal, which keeps the ordering strict as the sort
        // requires. Delays 120, -1, none, 80 come out as 80, 120, then -1 and none in their given
        // order.
        if (!a.first || !b.first)
            return a.first.has_value() && !b.first.has_value();
        return *a.first < *b.first;
    });
    QList<Proxy> sorted;
    sorted.reserve(keyed.size());
    for (auto& [value, proxy] : keyed)
        sorted.append(std::move(proxy));
    return sorted;
}

} // namespace kestivo
