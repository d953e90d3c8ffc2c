/*
 * Keeps the user's nodes and chains as one in-memory record and replaces that record whole on
 * every change. An operation waits for the first load, builds a new ProxyChainData from m_data and
 * hands it to saveOnly(), or to commit() when the core has to rebuild its configuration. In
 * commit() the order publish, save, rebuild, sync matters, because the rebuild reads the saved
 * store and the sync compares the core's groups with what was noted beforehand. Separately, group
 * reports and build outcomes feed detectProxyChainIssue(), whose result is published at once or
 * only after three reports in a row, depending on the path.
 */
#include "chains/proxy_chain_notifier.h"

#include "chains/share_link_parser.h"
#include "common/async/detached_task.h"
#include "common/log/common_print.h"

#include <algorithm>

namespace kestivo {

namespace {

// Returns a reference to the static pointer, so that setCurrent() and the destructor can assign
// through it. The pointer does not own the notifier.
ProxyChainNotifier*& currentNotifier()
{
    static ProxyChainNotifier* notifier = nullptr;
    return notifier;
}

// Types matched exactly, case included, against Proxy::type. An entry of one of these types is a
// group or a built-in outbound and never counts as a plain node.
const QSet<QString>& groupTypes()
{
    static const QSet<QString> types { "Selector", "URLTest", "Fallback",   "LoadBalance", "Relay", "Smart",
                                       "Direct",   "Reject",  "RejectDrop", "Compatible",  "Pass",  "Dns" };
    return types;
}

// The name under which a stored node is compared everywhere in this class. A missing or null name
// gives an empty string, and a name that is not a string gives its JSON text, so a numeric name 5
// is compared as "5".
QString nodeName(const Json& node)
{
    if (!node.is_object())
        return {};
    const auto it = node.find("name");
    if (it == node.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get_ref<const Json::string_t&>())
                           : QString::fromStdString(it->dump());
}

// Takes the node by value, so renaming works on a copy unless the caller moves its node in.
Json named(Json node, const QString& name)
{
    node["name"] = name.toStdString();
    return node;
}

bool hasMember(const Group& group, const QString& name)
{
    return std::any_of(group.all.begin(), group.all.end(), [&](const Proxy& p) { return p.name == name; });
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Members are initialised in the order the class declares them: m_store comes before m_log, so the
// fallback store still gets a copy of log before it is moved away, and m_chainBuild has to read
// m_port because port is already moved from. Without a store a default one with an empty path
// argument is made.
ProxyChainNotifier::ProxyChainNotifier(ProxyChainControllerPort port, std::unique_ptr<ProxyChainStore> store,
                                       ProxyChainStore::Log log, QObject* parent)
    : QObject(parent)
    , m_port(std::move(port))
    , m_store(store ? std::move(store) : std::make_unique<ProxyChainStore>(QString(), log))
    , m_log(std::move(log))
    , m_data(ProxyChainData::empty())
    , m_chainBuild(m_port.chainBuild ? m_port.chainBuild : reactive::Source<ProxyChainApplyResult>::make())
{
    // Only the summary is watched, so a new build outcome has the issue judged again at once
    // instead of waiting for further group reports.
    auto summary = reactive::select(m_chainBuild, [](const ProxyChainApplyResult& build) { return build.summary(); });
    m_buildWatch = reactive::watch(summary, [this](const ProxyChainBuild&, const ProxyChainBuild&) { recheckNow(); });
    detachTask(load());
}

ProxyChainNotifier::~ProxyChainNotifier()
{
    // The operations still waiting for the first load end before it goes.
    m_owner.end();
    m_loadDone->complete(false);
    // Another notifier may have been registered in the meantime; its registration has to survive
    // this one's end.
    if (currentNotifier() == this)
        currentNotifier() = nullptr;
}

ProxyChainNotifier* ProxyChainNotifier::current()
{
    return currentNotifier();
}

void ProxyChainNotifier::setCurrent(ProxyChainNotifier* notifier)
{
    currentNotifier() = notifier;
}

void ProxyChainNotifier::log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        commonPrint().log(line);
}

// Answers an empty list when there is no controller or it throws. detectProxyChainIssue() takes an
// empty name list as "nothing reported yet", so such a failure does not make nodes look missing.
QList<Group> ProxyChainNotifier::groups() const
{
    if (!m_port.groups)
        return {};
    try {
        return m_port.groups();
    } catch (const std::exception&) {
        return {};
    }
}

// Walks the groups in order and keeps the first appearance of each name. The skipped names seed
// the set of names already seen, so one lookup handles both exclusion and duplicates: with "A"
// skipped, members A, B, B, C give B, C.
QStringList ProxyChainNotifier::subscriptionNodeNames(const QList<Group>& groups, const QSet<QString>& skipped)
{
    QStringList names;
    QSet<QString> seen = skipped;
    for (const Group& group : groups)
        for (const Proxy& proxy : group.all) {
            if (groupTypes().contains(proxy.type) || ProxyChainInjector::isChainName(proxy.name))
                continue;
            if (proxy.name.startsWith(QLatin1String("__zuvi_api_")) && proxy.name.endsWith(QLatin1String("__")))
                continue;
            if (seen.contains(proxy.name))
                continue;
            seen.insert(proxy.name);
            names.append(proxy.name);
        }
    return names;
}

// Skips the names from the last build's nodeNames rather than the stored names, because a user
// node may have been renamed when it entered the configuration.
QStringList ProxyChainNotifier::subscriptionNames() const
{
    const QStringList own = lastChainBuild().nodeNames;
    return subscriptionNodeNames(groups(), QSet<QString>(own.begin(), own.end()));
}

// Unlike subscriptionNames(), the names passed on here still include the user's own nodes as the
// core reports them, since a chain may use those as well.
void ProxyChainNotifier::groupsChanged()
{
    reconcile(subscriptionNodeNames(groups()));
    Q_EMIT namesChanged();
}

QCoro::Task<> ProxyChainNotifier::load()
{
    const OwnerWatch watch = m_owner.watch();
    // Declared outside the try block and never as a temporary of an awaited
    // expression: g++ 12 mishandles both in coroutines.
    std::optional<ProxyChainData> data;
    // A failed load leaves data unset and the record empty, yet the notifier still counts as
    // loaded afterwards; otherwise every operation would wait forever in ensureLoaded().
    try {
        data = co_await carryFlow(m_owner, m_store->load());
    } catch (const std::exception&) { }
    if (data) {
        publish(std::move(*data));
        reconcile(subscriptionNodeNames(groups()));
    }
    // A listener of the new data may have deleted the notifier.
    if (watch.gone())
        co_return;
    // Set before the completer fires, because an operation resumed by it may call ensureLoaded()
    // again, as addChain() does through selectChain().
    m_loaded = true;
    m_loadDone->complete(true);
    Q_EMIT loadFinished();
}

QCoro::Task<> ProxyChainNotifier::ensureLoaded()
{
    if (!m_loaded)
        co_await carryFlow(m_owner, m_loadDone->future());
}

// An equal record is dropped without a signal unless always is set.
void ProxyChainNotifier::publish(ProxyChainData data, bool always)
{
    if (!always && data == m_data)
        return;
    m_data = std::move(data);
    Q_EMIT dataChanged();
}

// Collects every name a new node or chain must not take: stored nodes, nodes and groups the core
// reports, reserved names, the default chain name, and the chain names both as the labels give
// them now and as the last build made them. The last two can differ until the next rebuild.
QSet<QString> ProxyChainNotifier::takenNames() const
{
    QSet<QString> taken;
    for (const Json& node : m_data.nodes())
        taken.insert(nodeName(node));
    const QList<Group> all = groups();
    for (const QString& name : subscriptionNodeNames(all))
        taken.insert(name);
    taken.unite(ProxyChainInjector::reservedNames());
    taken.insert(ProxyChainInjector::chainName());
    for (const ChainDef& chain : m_data.chains())
        taken.insert(ProxyChainInjector::chainNameFor(chain.label));
    for (const QString& name : lastChainBuild().chainNames)
        taken.insert(name);
    for (const Group& group : all)
        taken.insert(group.name);
    return taken;
}

// Appends the first free number from 2 up: with "Tokyo" and "Tokyo 2" taken, "Tokyo" becomes
// "Tokyo 3". The loop ends because taken is finite.
QString ProxyChainNotifier::uniqueName(const QString& name, const QSet<QString>& taken)
{
    QString candidate = name;
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = name + QLatin1Char(' ') + QString::number(n);
    return candidate;
}

// Refuses an unusable node before waiting for anything. The names and stored nodes are read after
// the load, and nothing suspends between that and the publish in commit(), so no other operation
// can slip a record in between. The new node goes to the front of the list.
QCoro::Task<bool> ProxyChainNotifier::addManual(Json node)
{
    if (!ProxyChainInjector::isUsableNode(node))
        co_return false;
    co_await ensureLoaded();
    const QString name = nodeName(node);
    const QString unique = uniqueName(name, takenNames());
    if (unique != name)
        node = named(std::move(node), unique);
    Json nodes = Json::array();
    nodes.push_back(std::move(node));
    for (const Json& stored : m_data.nodes())
        nodes.push_back(stored);
    ProxyChainData next = m_data.withNodes(std::move(nodes));
    co_await commit(std::move(next), false);
    co_return true;
}

// A blank name leaves the nodes as they are. A single node takes the name itself, while several
// are numbered from 1: "Home" for three nodes gives "Home 1", "Home 2", "Home 3".
QList<Json> ProxyChainNotifier::withCustomName(QList<Json> nodes, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return nodes;
    for (qsizetype i = 0; i < nodes.size(); ++i)
        nodes[i] = named(std::move(nodes[i]),
                         nodes.size() == 1 ? trimmed : trimmed + QLatin1Char(' ') + QString::number(i + 1));
    return nodes;
}

// Returns how many nodes were added; 0 means nothing was published or saved. The new nodes keep
// the order of the parsed links and stand before the stored ones. Custom names are numbered before
// unusable nodes are dropped, so the numbers may have gaps, such as "Home 1" and "Home 3".
QCoro::Task<int> ProxyChainNotifier::addFromLinks(QString text, QString customName)
{
    QList<Json> parsed = ShareLinkParser::parseMany(text);
    if (parsed.isEmpty())
        co_return 0;
    co_await ensureLoaded();
    QSet<QString> taken = takenNames();
    Json nodes = Json::array();
    int kept = 0;
    for (Json& node : withCustomName(std::move(parsed), customName)) {
        if (!ProxyChainInjector::isUsableNode(node))
            continue;
        const QString name = nodeName(node);
        const QString unique = uniqueName(name, taken);
        if (unique != name)
            node = named(std::move(node), unique);
        // Makes the name count for the rest of the batch, so that two links both named "A" become
        // "A" and "A 2".
        taken.insert(unique);
        nodes.push_back(std::move(node));
        ++kept;
    }
    if (kept == 0)
        co_return 0;
    for (const Json& stored : m_data.nodes())
        nodes.push_back(stored);
    ProxyChainData next = m_data.withNodes(std::move(nodes));
    co_await commit(std::move(next), false);
    co_return kept;
}

// Does nothing when the name is already the current chain's exit, since a chain needs two
// different ends. In copyWith() an absent value leaves the field as it is, so clearing the entry
// needs its own flag. The commit also asks for the chain to be selected in the core.
QCoro::Task<> ProxyChainNotifier::setEntry(std::optional<QString> name)
{
    co_await ensureLoaded();
    if (name && m_data.exit() == name)
        co_return;
    ProxyChainData next = name ? m_data.copyWith(name, std::nullopt, std::nullopt)
                               : m_data.copyWith(std::nullopt, std::nullopt, std::nullopt, true);
    co_await commit(std::move(next), true);
}

// Mirrors setEntry(): the current entry is refused as exit, and absence clears the exit through
// the last flag passed.
QCoro::Task<> ProxyChainNotifier::setExit(std::optional<QString> name)
{
    co_await ensureLoaded();
    if (name && m_data.entry() == name)
        co_return;
    ProxyChainData next = name ? m_data.copyWith(std::nullopt, name, std::nullopt)
                               : m_data.copyWith(std::nullopt, std::nullopt, std::nullopt, false, true);
    co_await commit(std::move(next), true);
}

// Sets the current chain's label, numbering it when its chain name is taken: "Home" becomes "Home
// 2". A blank input clears the label, and the default name that results is not checked for
// uniqueness here.
QCoro::Task<> ProxyChainNotifier::setLabel(QString input)
{
    co_await ensureLoaded();
    QString label = input.trimmed();
    if (label == m_data.label().value_or(QString()))
        co_return;
    if (!label.isEmpty()) {
        // The chain's own names, by its label and from the last build, must not block it, or a
        // small edit that yields the same chain name would gain a needless number.
        QSet<QString> taken = takenNames();
        taken.remove(ProxyChainInjector::chainNameFor(m_data.label()));
        const QStringList last = lastChainBuild().chainNames;
        if (m_data.current() < last.size())
            taken.remove(last[m_data.current()]);
        // Another chain may share the name just removed, for instance when neither has a label and
        // both give the default name. Adding the other chains' names again keeps those taken.
        for (qsizetype i = 0; i < m_data.chains().size(); ++i)
            if (i != m_data.current())
                taken.insert(ProxyChainInjector::chainNameFor(m_data.chains()[i].label));
        if (taken.contains(ProxyChainInjector::chainNameFor(label))) {
            // A chain name keeps only the first 30 code points of its label:
            // the label is shortened so that the number stays inside them,
            // else every number would give the same, taken, name. Distinct
            // numbers give distinct names, so one of the first |taken| + 1
            // is free.
            const QList<uint> codePoints = label.toUcs4();
            const qsizetype bound = taken.size() + 2;
            for (qsizetype n = 2; n <= bound; ++n) {
                const QString suffix = QLatin1Char(' ') + QString::number(n);
                // The suffix is plain ASCII, so its size equals its code points. For a label of 30
                // code points, " 2" leaves room for 28 and " 10" for 27, which keeps the whole at
                // 30.
                const qsizetype room = ProxyChainInjector::kMaxLabelCodePoints - suffix.size();
                QString head = label;
                if (codePoints.size() > room)
                    head = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                                             std::max<qsizetype>(room, 0));
                const QString candidate = head + suffix;
                if (!taken.contains(ProxyChainInjector::chainNameFor(candidate))) {
                    label = candidate;
                    break;
                }
            }
        }
    }
    ProxyChainData next = label.isEmpty()
        ? m_data.copyWith(std::nullopt, std::nullopt, std::nullopt, false, false, true)
        : m_data.copyWith(std::nullopt, std::nullopt, label);
    co_await commit(std::move(next), false);
}

// Moves to the first empty chain if there is one, so repeated calls do not pile up empty chains.
// Otherwise it appends one and makes it current, or answers false at kMaxChains. An empty chain
// adds no node to the configuration, so saving is enough.
QCoro::Task<bool> ProxyChainNotifier::addChain()
{
    co_await ensureLoaded();
    const QList<ChainDef>& chains = m_data.chains();
    for (qsizetype i = 0; i < chains.size(); ++i)
        if (chains[i].isEmpty()) {
            co_await selectChain(i);
            co_return true;
        }
    if (chains.size() >= ProxyChainData::kMaxChains)
        co_return false;
    QList<ChainDef> next = chains;
    next.append(ChainDef {});
    ProxyChainData added = m_data.withChains(next, next.size() - 1);
    co_await saveOnly(std::move(added));
    co_return true;
}

// An index out of range or already current is ignored. Only the position of the current chain
// changes, so the core is not rebuilt.
QCoro::Task<> ProxyChainNotifier::selectChain(qsizetype index)
{
    co_await ensureLoaded();
    if (index < 0 || index >= m_data.chains().size() || index == m_data.current())
        co_return;
    ProxyChainData selected = m_data.withChains(m_data.chains(), index);
    co_await saveOnly(std::move(selected));
}

// The list never becomes empty: removing the last chain leaves a fresh empty one. Only a chain
// that was active had a node in the configuration, so removing another needs no rebuild.
QCoro::Task<> ProxyChainNotifier::removeChain(qsizetype index)
{
    co_await ensureLoaded();
    if (index < 0 || index >= m_data.chains().size())
        co_return;
    const bool wasActive = m_data.chains()[index].active();
    QList<ChainDef> next = m_data.chains();
    next.removeAt(index);
    if (next.isEmpty())
        next.append(ChainDef {});
    qsizetype current = m_data.current();
    // Keeps the same chain current when one before it goes: with current 2 of three chains,
    // removing 0 gives 1. Removing the current chain at the end also steps back, from 2 to 1,
    // while removing it elsewhere leaves the index on the chain that follows.
    if (index < current || current >= next.size())
        current = std::clamp<qsizetype>(current - 1, 0, next.size() - 1);
    ProxyChainData data = m_data.withChains(std::move(next), current);
    if (wasActive)
        co_await commit(std::move(data), false);
    else
        co_await saveOnly(std::move(data));
}

// Drops every stored node of that name and empties the chain ends that refer to it, so no chain
// keeps pointing at the removed node. The labels stay.
QCoro::Task<> ProxyChainNotifier::removeNode(QString name)
{
    co_await ensureLoaded();
    Json nodes = Json::array();
    for (const Json& node : m_data.nodes())
        if (nodeName(node) != name)
            nodes.push_back(node);
    const ProxyChainData data = m_data.withNodes(std::move(nodes)).mapChains([&name](ChainDef chain) {
        if (chain.entry == name)
            chain.entry.reset();
        if (chain.exit == name)
            chain.exit.reset();
        return chain;
    });
    co_await commit(data, false);
}

// Renames the node and every chain end that refers to it in the same new record, so that listeners
// never see a chain pointing at the old name.
ProxyChainData ProxyChainNotifier::renamedData(const ProxyChainData& data, const QString& oldName,
                                               const QString& newName)
{
    Json nodes = Json::array();
    for (const Json& node : data.nodes())
        nodes.push_back(nodeName(node) == oldName ? named(node, newName) : node);
    return data.withNodes(std::move(nodes)).mapChains([&](ChainDef chain) {
        if (chain.entry == oldName)
            chain.entry = newName;
        if (chain.exit == oldName)
            chain.exit = newName;
        return chain;
    });
}

// Answers the name really given, which may carry a number, or nothing when the new name is blank
// or unchanged or no stored node has the old one.
QCoro::Task<std::optional<QString>> ProxyChainNotifier::renameNode(QString oldName, QString newName)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty() || trimmed == oldName)
        co_return std::nullopt;
    co_await ensureLoaded();
    const bool stored = std::any_of(m_data.nodes().begin(), m_data.nodes().end(),
                                    [&](const Json& node) { return nodeName(node) == oldName; });
    if (!stored)
        co_return std::nullopt;
    QSet<QString> taken = takenNames();
    // The node's own name is free for it: renaming "A 2" to a taken "A" gives "A 2" again rather
    // than "A 3".
    taken.remove(oldName);
    const QString given = uniqueName(trimmed, taken);
    ProxyChainData renamed = renamedData(m_data, oldName, given);
    co_await commit(std::move(renamed), false);
    co_return given;
}

// A failure to discard passes to the caller, and the record is then left alone. The publish is
// forced because the record may already be empty while isDataLocked(), which asks the store, has a
// new answer for listeners.
QCoro::Task<> ProxyChainNotifier::discardLockedData()
{
    co_await carryFlow(m_owner, m_store->discardCorrupted());
    publish(ProxyChainData::empty(), true);
}

// Empties the entry and exit of every chain but keeps nodes, labels and the chain list. The record
// is saved without a rebuild, and nothing happens when all ends are already empty.
QCoro::Task<> ProxyChainNotifier::clearSelectionOnLogout()
{
    co_await ensureLoaded();
    const QList<ChainDef>& chains = m_data.chains();
    if (std::all_of(chains.begin(), chains.end(), [](const ChainDef& c) { return !c.entry && !c.exit; }))
        co_return;
    ProxyChainData cleared = m_data.mapChains([](ChainDef chain) {
        chain.entry.reset();
        chain.exit.reset();
        return chain;
    });
    co_await saveOnly(std::move(cleared));
}

// For changes that leave the core's configuration as it is. The record is published before the
// save, and a failed save neither undoes that nor reaches the caller.
QCoro::Task<> ProxyChainNotifier::saveOnly(ProxyChainData data)
{
    publish(data);
    try {
        co_await carryFlow(m_owner, m_store->save(data));
    } catch (const std::exception&) { }
}

// The old chain names, the chain count and the groups that have a chain selected are taken first,
// since publishing replaces m_data and the rebuild replaces the last build and the groups. The
// save has to come before the rebuild, which reads the store. A failed save does not stop the
// rebuild, whereas a failed rebuild or group update ends the run without a sync.
QCoro::Task<> ProxyChainNotifier::commit(ProxyChainData data, bool select)
{
    // 1, 2
    const QStringList oldNames = lastChainBuild().chainNames;
    const bool sameCount = data.chains().size() == m_data.chains().size();
    QList<std::pair<QString, QString>> noted;
    for (const Group& group : groups())
        if (group.now && ProxyChainInjector::isChainName(*group.now))
            noted.append({ group.name, *group.now });
    // 3, 4
    publish(data);
    recheckNow();
    try {
        co_await carryFlow(m_owner, m_store->save(data));
    } catch (const std::exception&) { }
    // 5
    std::optional<QString> failure;
    std::optional<ProxyChainApplyResult> rebuilt;
    if (!m_port.setupClashConfig || !m_port.updateGroups) {
        failure = QStringLiteral("no controller");
    } else {
        try {
            rebuilt = co_await carryFlow(m_owner, m_port.setupClashConfig());
            co_await carryFlow(m_owner, m_port.updateGroups());
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
    }
    if (failure) {
        log(QStringLiteral("[proxy_chain] 配置重建失败: ") + *failure);
        co_return;
    }
    // 6
    if (!rebuilt)
        co_return;
    // 7
    std::optional<QString> syncFailure;
    try {
        co_await syncSelection(oldNames, rebuilt->chainNames, sameCount, noted, select);
    } catch (const std::exception& e) {
        syncFailure = errorText(e);
    }
    if (syncFailure)
        log(QStringLiteral("[proxy_chain] 链选中同步失败(下次连接重放兜底): ") + *syncFailure);
}

// Moves groups off chain nodes that are gone, then, when asked, selects the current chain. If
// chain 0 went from "🔗 A" to "🔗 B", a group that had "🔗 A" selected is switched to "🔗 B". The
// groups are read again here because updateGroups() has just run, and the record is copied so that
// an operation publishing during an await cannot change it midway.
QCoro::Task<> ProxyChainNotifier::syncSelection(QStringList oldNames, QStringList newNames, bool sameCount,
                                                QList<std::pair<QString, QString>> noted, bool select)
{
    const QList<Group> all = groups();
    const ProxyChainData data = m_data;
    // A run that had nothing to add returns no names, so the name is then derived from the label.
    const QString currentName = data.current() < newNames.size()
        ? newNames[data.current()]
        : ProxyChainInjector::chainNameFor(data.currentChain().label);
    auto change = [this](const QString& group, const QString& proxy) -> QCoro::Task<bool> {
        if (!m_port.changeProxy)
            throw std::runtime_error("no controller");
        return m_port.changeProxy(group, proxy);
    };
    for (const auto& entry : noted) {
        const QString& groupName = entry.first;
        const QString& selected = entry.second;
        const auto group = getGroup(all, groupName);
        // A group that no longer exists needs nothing, and one that still has its selected member
        // keeps it.
        if (!group || hasMember(*group, selected))
            continue;
        const qsizetype i = oldNames.indexOf(selected);
        // Old and new names match by index only while the number of chains is unchanged. After a
        // removal the same index may mean another chain, so the group falls back to its first
        // member that is neither reserved nor a chain.
        if (sameCount && i >= 0 && i < newNames.size() && hasMember(*group, newNames[i])) {
            if (!newNames[i].isEmpty())
                co_await carryFlow(m_owner, change(groupName, newNames[i]));
        } else {
            for (const Proxy& member : group->all)
                if (!ProxyChainInjector::reservedNames().contains(member.name)
                    && !ProxyChainInjector::isChainName(member.name)) {
                    co_await carryFlow(m_owner, change(groupName, member.name));
                    break;
                }
        }
    }
    // Only the first target group that contains the chain is switched; the others keep their
    // selection.
    if (select && data.active()) {
        const Mode mode = m_port.mode ? m_port.mode() : Mode::rule;
        for (const Group& group : chainTargetGroups(all, mode))
            if (hasMember(group, currentName)) {
                co_await carryFlow(m_owner, change(group.name, currentName));
                break;
            }
    }
}

// In global mode only the group GLOBAL qualifies. In any other mode it is every group except
// GLOBAL that is not hidden, and a group without a hidden flag counts as visible.
QList<Group> ProxyChainNotifier::chainTargetGroups(const QList<Group>& groups, Mode mode)
{
    QList<Group> targets;
    for (const Group& group : groups) {
        const bool global = group.name == QLatin1String("GLOBAL");
        if (mode == Mode::global ? global : (!global && !group.hidden.value_or(false)))
            targets.append(group);
    }
    return targets;
}

// Reports the first active chain that does not fit, in list order; inactive chains are passed
// over. Both the reported names and the stored nodes count as known, so a user node the core has
// not reported yet is not called missing.
std::optional<ProxyChainIssue>
ProxyChainNotifier::detectProxyChainIssue(const ProxyChainData& data, const QStringList& names,
                                          ProxyChainBuild lastBuild,
                                          const std::optional<QList<ProxyChainBuild>>& builds)
{
    if (!data.anyActive())
        return std::nullopt;
    QSet<QString> known(names.begin(), names.end());
    for (const Json& node : data.nodes())
        known.insert(nodeName(node));
    const QList<ChainDef>& chains = data.chains();
    for (qsizetype i = 0; i < chains.size(); ++i) {
        const ChainDef& chain = chains[i];
        if (!chain.active())
            continue;
        // With per-chain outcomes each chain is judged by its own. Without them the summary stands
        // for all, so the first active chain is the one reported.
        const bool inProvider = builds ? (i < builds->size() && builds->at(i) == ProxyChainBuild::exitInProvider)
                                       : lastBuild == ProxyChainBuild::exitInProvider;
        if (inProvider)
            return ProxyChainIssue { std::nullopt, std::nullopt, chain.exit };
        // With no names reported nothing can be called missing, but the loop goes on because a
        // later chain may still have its exit in a provider.
        if (names.isEmpty())
            continue;
        const bool entryKnown = known.contains(*chain.entry);
        const bool exitKnown = known.contains(*chain.exit);
        if (!entryKnown || !exitKnown)
            return ProxyChainIssue { entryKnown ? std::nullopt : chain.entry, exitKnown ? std::nullopt : chain.exit,
                                     std::nullopt };
    }
    return std::nullopt;
}

// Outcomes belong to chains by index, so they are used only when the counts agree. After
// addChain() has saved an extra chain without a rebuild, two outcomes face three chains and the
// summary is used instead.
std::optional<QList<ProxyChainBuild>> ProxyChainNotifier::buildsFor(const ProxyChainData& data) const
{
    const QList<ProxyChainBuild> builds = lastChainBuild().builds;
    if (builds.size() == data.chains().size())
        return builds;
    return std::nullopt;
}

// A fault must show in three reports in a row before it is published, so a passing gap in the
// core's groups raises nothing. One clean report clears the issue at once and starts the count
// again.
void ProxyChainNotifier::reconcile(const QStringList& names)
{
    const auto found = detectProxyChainIssue(m_data, names, lastChainBuild().summary(), buildsFor(m_data));
    if (!found) {
        m_streak = 0;
        publishIssue(std::nullopt);
        return;
    }
    ++m_streak;
    if (m_streak >= 3)
        publishIssue(found);
}

// Judges immediately, for a new build outcome or a changed record. Setting the count to 3 lets the
// next reconcile() publish a persisting or different fault at once instead of counting from the
// start.
void ProxyChainNotifier::recheckNow()
{
    try {
        const auto found = detectProxyChainIssue(m_data, subscriptionNodeNames(groups()), lastChainBuild().summary(),
                                                 buildsFor(m_data));
        m_streak = found ? 3 : 0;
        publishIssue(found);
    } catch (const std::exception&) { }
}

// Signals only a real change, so repeated reports of the same issue stay silent.
void ProxyChainNotifier::publishIssue(std::optional<ProxyChainIssue> issue)
{
    if (issue == m_issue)
        return;
    m_issue = std::move(issue);
    Q_EMIT issueChanged();
}

} // namespace kestivo
