/*
 * Turns proxy groups, import progress and subscription state into one small view: a label, or a
 * reason why there is none. Watches on the shared holders and two timers all lead to update(),
 * which gathers a fresh snapshot, passes it to the pure describeNodeBar() and signals when the
 * view differs. The text getters and tap() then work from that stored view, not from the holders.
 */
#include "views/home/node_selector_model.h"

#include "account/providers/session_holders.h"
#include "app/import/profile_import_provider.h"
#include "common/log/file_logger.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/profiles.h"
#include "state/holders/state_selectors.h"
#include "views/home/auto_latency_service.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("node_selector_bar"));
    return instance;
}

// Groups of these types choose their member themselves, so the user's stored selection is not
// consulted for them.
bool automatic(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Smart;
}

const QString kGlobal = QStringLiteral("GLOBAL");

} // namespace

// Global mode takes the group named GLOBAL; other modes take the first group that is neither
// hidden nor GLOBAL. Both fall back to the first group, so a non-empty list always gives a result.
std::optional<Group> decidingGroup(const QList<Group>& groups, Mode mode)
{
    if (groups.isEmpty())
        return std::nullopt;
    if (mode == Mode::global) {
        for (const auto& group : groups) {
            if (group.name == kGlobal)
                return group;
        }
        return groups.first();
    }
    std::optional<Group> chosen;
    for (const auto& group : groups) {
        if (!group.hidden.value_or(false) && group.name != kGlobal) {
            chosen = group;
            break;
        }
    }
    if (!chosen)
        chosen = groups.first();
    // A selector that points at an automatic group: that group decides.
    if (const QString now = chosen->now.value_or(QString()); !now.isEmpty()) {
        // Follows one step only, and hidden groups count here too. If the chosen selector's
        // current entry is "Auto" and a URLTest group has that name, the "Auto" group is returned.
        for (const auto& group : groups) {
            if (group.name == now && automatic(group.type))
                return group;
        }
    }
    return chosen;
}

// Without groups the order of the tests matters: the wait for a first import comes first, then the
// import's own status, and the grace period only softens a plain empty result. A failed load is
// therefore still reported during the grace period.
NodeBarView describeNodeBar(const NodeBarInputs& in)
{
    if (in.groups.isEmpty()) {
        // Waiting makes sense only while no import has finished, no profile exists and the initial
        // wait is running. A subscription not yet known still counts as awaited, but a known one
        // with an empty URL has nothing to import.
        const bool awaitingFirstImport = !in.import.lastResult && !in.initialWaitOver && !in.hasProfiles
            && (!in.subscription || !in.subscription->subscribeUrl.isEmpty());
        if (awaitingFirstImport)
            return { NodeBarState::loading, {} };
        switch (nodeEmptyStatus(in.import, in.subscriptionUnusable)) {
        case NodeEmptyStatus::loading:
            return { NodeBarState::loading, {} };
        case NodeEmptyStatus::loadFailed:
            return { NodeBarState::loadFailed, {} };
        case NodeEmptyStatus::empty:
            break;
        }
        return { in.inPostImportGrace ? NodeBarState::loading : NodeBarState::empty, {} };
    }
    // The list is not empty here, so the optional holds a group.
    const auto group = decidingGroup(in.groups, in.mode);
    if (group->all.isEmpty())
        return { NodeBarState::empty, {} };
    const QString current = automatic(group->type)
        ? group->realNow()
        : group->getCurrentSelectedName(in.selectedMap.value(group->name, QString()));
    // The first member stands in when the current name is empty or is not among the members, for
    // example after a selected node has left the group.
    QString node = group->all.first().name;
    for (const auto& member : group->all) {
        if (!current.isEmpty() && member.name == current) {
            node = member.name;
            break;
        }
    }
    return { NodeBarState::node, automatic(group->type) ? group->name : node };
}

NodeSelectorModel::NodeSelectorModel(HolderContainer& holders, NodeSelectorServices services, QObject* parent)
    : QObject(parent)
    , m_holders(holders)
    , m_services(std::move(services))
    , m_scheduler(m_services.scheduler ? *m_services.scheduler : Scheduler::system())
    , m_import(m_services.importState ? m_services.importState : reactive::Source<ImportState>::make(ImportState {}))
    , m_unusable(watchSubscriptionUnusable(holders))
{
    const auto refresh = [this](const auto&, const auto&) { update(); };
    m_watches.push_back(reactive::watch(holders.get(groupsProvider).node(), refresh));
    m_watches.push_back(reactive::watch(holders.use(selectedMapProvider), refresh));
    m_watches.push_back(reactive::watch(holders.get(patchClashConfigProvider).node(), refresh));
    m_watches.push_back(reactive::watch(holders.get(profilesProvider).node(), refresh));
    m_watches.push_back(reactive::watch(holders.get(account::subscriptionInfoProvider).node(), refresh));
    m_watches.push_back(reactive::watch(m_unusable, refresh));
    m_watches.push_back(reactive::watch(m_import, [this](const ImportState& before, const ImportState& now) {
        // An import that succeeded while no groups were drawn: the core may
        // still be publishing them.
        if (now.lastSuccessTime && now.lastSuccessTime != before.lastSuccessTime && m_lastDrewNoGroups)
            startPostImportGrace();
        update();
    }));
    m_initialWait = m_scheduler.callAfter(kInitialWait, [this] {
        m_initialWaitOver = true;
        update();
    });
    // Gives the view its first value from the current state, without waiting for a holder to
    // change.
    update();
    if (m_services.latency)
        m_services.latency->initialize(&holders);
}

NodeSelectorModel::~NodeSelectorModel()
{
    // Both timer callbacks capture this, so pending calls must be cancelled before the object
    // goes.
    if (m_initialWait)
        m_initialWait->cancel();
    if (m_grace)
        m_grace->cancel();
    if (m_services.latency)
        m_services.latency->detach(&m_holders);
}

NodeBarInputs NodeSelectorModel::inputs() const
{
    NodeBarInputs in;
    in.groups = m_holders.get(groupsProvider).node()->get();
    in.selectedMap = m_holders.use(selectedMapProvider)->get();
    in.mode = m_holders.get(patchClashConfigProvider).node()->get().mode;
    in.hasProfiles = !m_holders.get(profilesProvider).node()->get().isEmpty();
    in.subscription = m_holders.get(account::subscriptionInfoProvider).state();
    in.subscriptionUnusable = m_unusable->get();
    in.import = m_import->get();
    in.initialWaitOver = m_initialWaitOver;
    in.inPostImportGrace = m_inPostImportGrace;
    return in;
}

void NodeSelectorModel::update()
{
    const auto in = inputs();
    // Recorded before the early return below, because the import watch needs it even when the view
    // stays the same.
    m_lastDrewNoGroups = in.groups.isEmpty();
    const auto next = describeNodeBar(in);
    if (next == m_view)
        return;
    m_view = next;
    Q_EMIT changed();
}

void NodeSelectorModel::startPostImportGrace()
{
    // A second import during the grace period starts the full 60 s again; without the cancel, the
    // older call would end it early.
    if (m_grace)
        m_grace->cancel();
    m_inPostImportGrace = true;
    m_grace = m_scheduler.callAfter(kPostImportGrace, [this] {
        m_inPostImportGrace = false;
        update();
    });
}

QString NodeSelectorModel::stateName() const
{
    switch (m_view.state) {
    case NodeBarState::node:
        return QStringLiteral("node");
    case NodeBarState::loading:
        return QStringLiteral("loading");
    case NodeBarState::loadFailed:
        return QStringLiteral("loadFailed");
    case NodeBarState::empty:
        break;
    }
    return QStringLiteral("empty");
}

QString NodeSelectorModel::reasonKey() const
{
    switch (m_view.state) {
    case NodeBarState::node:
        return {};
    case NodeBarState::loading:
        return QStringLiteral("xboardPleaseWait");
    case NodeBarState::loadFailed:
        return QStringLiteral("nodeLoadFailed");
    case NodeBarState::empty:
        break;
    }
    return QStringLiteral("xboardNoAvailableNodes");
}

QString NodeSelectorModel::name() const
{
    // The reason is translated on each read, so the stored view holds no text in a particular
    // language.
    return m_view.state == NodeBarState::node ? m_view.label : appLocalizations().text(reasonKey());
}

void NodeSelectorModel::tap()
{
    // After a failed load a tap never opens the list, even when no retry was supplied.
    if (m_view.state == NodeBarState::loadFailed) {
        logger().info(QStringLiteral("节点加载失败, 重试导入"));
        if (m_services.retryNodeImport)
            m_services.retryNodeImport();
        return;
    }
    m_services.openNodeList();
}

} // namespace kestivo
