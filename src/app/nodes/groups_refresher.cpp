/*
 * Brings the shown proxy groups in line with the core and corrects the profile's recorded
 * selections to match. updateGroups reads with retries, shows the result and passes it to
 * reconcileSelectedMap. When a read fails or comes back empty with nothing on show, it starts
 * startupPoll, which asks again after each of a list of waits. Both write the same groups holder,
 * and m_backoffKicked keeps a second poll from starting beside the first. Once the refresher is
 * gone, the owner-gone exception is passed on instead of being logged as a failed read.
 */
#include "app/nodes/groups_refresher.h"

#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/retry.h"
#include "common/humanize_error.h"
#include "core/facade/mihomo_core.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/profiles.h"

namespace kestivo {

GroupsRefresher::GroupsRefresher(AppController& controller)
    : m_controller(controller)
{ }

QList<Group> GroupsRefresher::shownGroups() const
{
    return m_controller.holders().get(groupsProvider).state();
}

void GroupsRefresher::showGroups(const QList<Group>& groups)
{
    m_controller.holders().get(groupsProvider).setValue(groups);
}

QCoro::Task<> GroupsRefresher::updateGroups()
{
    try {
        // The retries ask again after each read: not once the refresher is gone.
        std::function<QCoro::Task<QList<Group>>()> ask = [this, watch = m_owner.watch()] {
            watch.check();
            return m_controller.core().getProxiesGroups();
        };
        std::function<bool(const QList<Group>&)> empty = [](const QList<Group>& groups) { return groups.isEmpty(); };
        QList<Group> fetched = co_await carryFlow(m_owner, retry(ask, empty));
        // Read after the wait, so the comparison is with what is shown now and not with what was
        // shown when the request began.
        const QList<Group> previous = shownGroups();
        const QList<Group> groups = shareUnchangedMembers(std::move(fetched), previous);
        // An empty answer does not replace groups on show: with 12 shown, the 12 stay and the
        // selections are not reconciled against an empty list.
        if (groups.isEmpty()) {
            if (!previous.isEmpty()) {
                m_controller.log(QStringLiteral("[updateGroups] IPC returned empty, preserving %1 existing groups")
                                     .arg(previous.size()));
                co_return;
            }
            kickStartupGroupsBackoff();
        }
        showGroups(groups);
        // Counts reads that returned exactly what was already shown, so that such a read still
        // leaves a trace.
        if (groups == previous)
            m_repeatedReads->set(m_repeatedReads->get() + 1);
        reconcileSelectedMap(groups);
        const bool connected = m_controller.holders().get(runTimeProvider).isStart();
        // The first fill has no earlier choice to compare with, so it does not count as a change
        // of node.
        if (!previous.isEmpty() && connected && groupsNowChanged(previous, groups))
            m_controller.addCheckIpNumDebounce();
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        m_controller.log(QStringLiteral("[updateGroups] error: ") + errorText(std::current_exception()));
        // After a failure, groups on show stay as they are; the poll starts only when there are
        // none.
        if (shownGroups().isEmpty()) {
            showGroups({});
            kickStartupGroupsBackoff();
        }
    }
}

void GroupsRefresher::updateGroupsDebounce()
{
    // The debounced call may run after the refresher is gone, so the watch is asked before
    // anything of this object is used.
    m_controller.debouncer().call(FunctionTag::updateGroups, [this, watch = m_owner.watch()] {
        if (!watch.gone())
            detachTask(updateGroups());
    });
}

QCoro::Task<> GroupsRefresher::updateProviders()
{
    const QList<ExternalProvider> providers = co_await carryFlow(m_owner, m_controller.core().getExternalProviders());
    m_controller.holders().get(providersProvider).setValue(providers);
}

// Each pass reads the untouched records and writes to next, so one pass does not see another's
// edits, and the profile is set once at the end.
void GroupsRefresher::reconcileSelectedMap(const QList<Group>& groups)
{
    const auto profile = m_controller.currentProfile();
    if (!profile || profile->selectedMap.size() == 0)
        return;
    const OrderedMap<QString, QString>& recorded = profile->selectedMap;
    OrderedMap<QString, QString> next = recorded;
    bool changed = false;
    // Without an m_inFlight callback no group counts as in flight. A group that does is not made
    // to follow the core, and both prune calls receive the same test.
    const auto inFlight = [this](const QString& group) { return m_inFlight && m_inFlight(group); };

    // Follow the core where it chose another existing member.
    for (const Group& group : groups) {
        if (group.type != GroupType::Selector)
            continue;
        const QString mine = recorded.value(group.name);
        const QString now = group.now.value_or(QString());
        if (mine.isEmpty() || inFlight(group.name) || now.isEmpty() || now == mine)
            continue;
        // Only a record that is still a member follows the core. With A recorded and B chosen, B
        // is recorded if A is still in the group; if A has left it, the record is left to the
        // gone-node pass below.
        const bool member
            = std::any_of(group.all.begin(), group.all.end(), [&](const Proxy& p) { return p.name == mine; });
        if (!member)
            continue;
        m_controller.log(QStringLiteral("[selectedMap] ") + group.name + QStringLiteral(": 记录=") + mine
                         + QStringLiteral(" 内核=") + now + QStringLiteral(" → 跟内核"));
        next.insert(group.name, now);
        changed = true;
    }

    // present holds groups of every type, members only the Selector groups. A Selector without
    // proxies still gets an entry, an empty set, which differs from having none.
    QSet<QString> present;
    QHash<QString, QSet<QString>> members;
    for (const Group& group : groups) {
        present.insert(group.name);
        if (group.type != GroupType::Selector)
            continue;
        QSet<QString>& names = members[group.name];
        for (const Proxy& proxy : group.all)
            names.insert(proxy.name);
    }
    for (const QString& group : pruneStaleSelected(recorded, present, m_staleSelectedGroups, inFlight)) {
        m_controller.log(QStringLiteral("[selectedMap] ") + group + QStringLiteral(": 组已不存在 → 清掉过期记录"));
        next.remove(group);
        changed = true;
    }

    bool noticeShown = false;
    for (const QString& name : pruneGoneSelectedNodes(recorded, members, m_goneSelectedNodes, inFlight)) {
        const auto group = getGroup(groups, name);
        const QString now = group ? group->now.value_or(QString()) : QString();
        m_controller.log(QStringLiteral("[selectedMap] ") + name
                         + QStringLiteral(": 记录的节点已不在组里(改名/下架)→ 清掉,显示内核实际选择 ")
                         + (now.isEmpty() ? QStringLiteral("-") : now));
        // One notice per pass: if three records are dropped, the first whose group has a current
        // node is announced and the others are only logged.
        if (!noticeShown && !now.isEmpty()) {
            noticeShown = true;
            m_controller.showNotifier(appLocalizations().text(QStringLiteral("selectedNodeGone"), { now }),
                                      ToastKind::info, false);
        }
        // The core's choice is not recorded in its place; the group is left without a record.
        next.remove(name);
        changed = true;
    }

    // Skipped when nothing changed, so an ordinary read does not set the profile again.
    if (changed)
        m_controller.setProfile(profile->copyWith([&](Profile& p) { p.selectedMap = next; }));
}

void GroupsRefresher::kickStartupGroupsBackoff()
{
    if (m_backoffKicked)
        return;
    // Set before the poll starts. Each normal end of startupPoll clears it, so a later empty read
    // can start a new poll.
    m_backoffKicked = true;
    detachTask(startupPoll());
}

QCoro::Task<> GroupsRefresher::startupPoll()
{
    // Both are copied before the first wait: the id to notice a change of profile, the waits so
    // that the loop runs over a fixed list.
    const auto profileId = m_controller.global().config().currentProfileId;
    const auto waits = m_pollWaits;
    for (std::size_t k = 1; k <= waits.size(); ++k) {
        co_await sleepFor(m_owner.watch(), waits[k - 1]);
        // updateGroups may have filled the list during the wait; the poll then ends without asking
        // the core.
        if (!shownGroups().isEmpty()) {
            m_controller.log(QStringLiteral("[updateGroups-backoff] 已被其他路径填充, 退出轮询"));
            m_backoffKicked = false;
            co_return;
        }
        std::exception_ptr failure;
        QList<Group> groups;
        try {
            groups = co_await carryFlow(m_owner, m_controller.core().getProxiesGroups());
        } catch (...) {
            if (isOwnerGone(std::current_exception()))
                throw;
            failure = std::current_exception();
        }
        if (failure) {
            m_controller.log(QStringLiteral("[updateGroups-backoff] 第 %1 次轮询异常: ").arg(k) + errorText(failure));
            // A failed ask uses up its turn, and the poll goes on with the next wait.
            continue;
        }
        // Checked after the answer and before showing it, since the profile may have changed
        // during either wait and these groups could belong to the earlier one.
        if (m_controller.global().config().currentProfileId != profileId) {
            m_controller.log(QStringLiteral("[updateGroups-backoff] 期间当前配置已变(登出/换号/换订阅),丢弃结果"));
            m_backoffKicked = false;
            co_return;
        }
        // The poll only shows the groups; the recorded selections are not reconciled until
        // updateGroups next reads a list.
        if (!groups.isEmpty()) {
            showGroups(groups);
            m_controller.log(
                QStringLiteral("[updateGroups-backoff] 第 %1 次轮询拿到 %2 个 groups").arg(k).arg(groups.size()));
            m_backoffKicked = false;
            co_return;
        }
    }
    m_controller.log(QStringLiteral("[updateGroups-backoff] 23s 内 groups 仍空, 放弃 (用户点节点页会再触发)"));
    m_backoffKicked = false;
}

} // namespace kestivo
