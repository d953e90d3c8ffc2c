/*
 * Lists per-application routing rules and lets the user add, retarget or remove them. The model
 * keeps no copy of the rules: it reads them from the holders on each call, writes through
 * setRule(), and turns changes in the watched holders into one changed() signal. Adding asks for a
 * process name, checks it and goes on to the outbound picker, which is also the entry point for
 * changing an existing rule. Both steps are coroutines that may outlive the model, so they hold
 * copies of the services and a guarded pointer.
 */
#include "views/tools/app_routing_model.h"

#include "common/async/detached_task.h"
#include "common/enum_traits.h"
#include "common/holder_container.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_routing_rules_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "views/tools/app_routing_dialogs.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace kestivo {

namespace {

QString t(const QString& key)
{
    return appLocalizations().text(key);
}

// Tells whether a node name can stand as a rule target unchanged: "HK 1" passes, while an empty
// name, "a,b" and " HK" with its leading space do not.
bool cleanName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u',') && name.trimmed() == name;
}

/// A comma in a process name would make the core's rule name another
/// target; a control character (a line break, a tab) is in no program's
/// name.
bool carriableProcessName(const QString& name)
{
    return std::none_of(name.begin(), name.end(),
                        [](QChar c) { return c == u',' || c.category() == QChar::Other_Control; });
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& builtInTargets()
{
    static const QStringList list { QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                    QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                    QStringLiteral("COMPATIBLE"),  QStringLiteral("GLOBAL") };
    return list;
}

QHash<QString, QString> appLabelsByPackage(const QList<std::pair<QString, QString>>& pairs)
{
    QHash<QString, QString> labels;
    for (const auto& [id, label] : pairs) {
        if (label.trimmed().isEmpty() || label == id)
            continue;
        labels.insert(id, label.trimmed());
    }
    return labels;
}

bool isStaleAppRoutingTarget(const QString& target, const QList<Group>& groups)
{
    // With no groups there is nothing to compare against, so a target is not declared gone on that
    // ground.
    if (groups.isEmpty() || builtInTargets().contains(target))
        return false;
    for (const Group& group : groups) {
        if (group.name == target)
            return false;
        // Members count as well as groups, because the picker also offers single nodes as targets.
        for (const Proxy& member : group.all) {
            if (member.name == target)
                return false;
        }
    }
    return true;
}

// Collects the picker's choices without duplicates, in order of first appearance. Groups G1 [A,
// G2, DIRECT, A] and G2 [B, A] give the groups G1, G2, DIRECT, REJECT and the nodes A, B.
AppRoutingOutboundOptions appRoutingOutboundOptions(const QList<Group>& groups)
{
    AppRoutingOutboundOptions options;
    // Must be complete before the members are walked: a group can list another that comes later,
    // and that one must not show up as a node too.
    QSet<QString> groupNames;
    for (const Group& group : groups) {
        if (!groupNames.contains(group.name)) {
            groupNames.insert(group.name);
            options.groups.append(group.name);
        }
    }
    // A group that already bears one of these names keeps its place, and the name is not added
    // twice.
    for (const QString& builtIn : { QStringLiteral("DIRECT"), QStringLiteral("REJECT") }) {
        if (!options.groups.contains(builtIn))
            options.groups.append(builtIn);
    }
    QSet<QString> taken;
    for (const Group& group : groups) {
        for (const Proxy& member : group.all) {
            // Group names and built-in targets are left out so that a name is not offered both as
            // a group and as a node; `taken` drops a node shared by several groups after its first
            // appearance.
            if (!cleanName(member.name) || groupNames.contains(member.name) || builtInTargets().contains(member.name)
                || taken.contains(member.name))
                continue;
            taken.insert(member.name);
            options.nodes.append(member);
        }
    }
    return options;
}

AppRoutingModel::AppRoutingModel(ToolsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    HolderContainer& holders = m_services.holders;
    // The lambda captures this model, so the subscriptions are kept in m_watches as members and
    // share its lifetime. Which holder changed does not matter, as banner() and entries()
    // recompute from current state.
    const auto notify = [this](const auto&, const auto&) { Q_EMIT changed(); };
    m_watches.push_back(reactive::watch(holders.get(appRoutingRulesProvider).node(), notify));
    m_watches.push_back(reactive::watch(holders.get(patchClashConfigProvider).node(), notify));
    m_watches.push_back(reactive::watch(holders.get(groupsProvider).node(), notify));
    m_watches.push_back(reactive::watch(holders.get(packagesProvider).node(), notify));
}

AppRoutingModel::~AppRoutingModel() = default;

// Static on purpose: the detached task can run on after the model is gone, so each coroutine has
// to guard its own access to it.
void AppRoutingModel::start(QCoro::Task<>&& task)
{
    detachTask(std::move(task));
}

QString AppRoutingModel::banner() const
{
    const Mode mode = m_services.holders.get(patchClashConfigProvider).state().mode;
    if (mode == Mode::rule)
        return {};
    return appLocalizations().text(QStringLiteral("appRoutingRuleModeOnly"), { enumName(mode) });
}

QVariantList AppRoutingModel::entries() const
{
    HolderContainer& holders = m_services.holders;
    const auto& rules = holders.get(appRoutingRulesProvider).state();
    const QList<Group>& groups = holders.get(groupsProvider).state();
    // The desktop lists no installed applications, so rows show process
    // names unless a platform supplies labels.
    const QHash<QString, QString> labels;
    QList<std::pair<QString, QString>> sorted;
    for (const auto& entry : rules)
        sorted.append({ entry.first, entry.second });
    // Plain QString order goes by character code and is case-sensitive, so "Zoom" sorts before
    // "chrome".
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QVariantList list;
    for (const auto& [process, target] : sorted) {
        const QString label = labels.value(process);
        const bool stale = isStaleAppRoutingTarget(target, groups);
        QString subtitle;
        // A stale target is still shown by name, so the user can see what the rule pointed to
        // before choosing another.
        if (stale)
            subtitle = target + QStringLiteral(" · ") + t(QStringLiteral("appRoutingTargetGone"));
        else
            subtitle = label.isEmpty() ? target : target + QStringLiteral(" · ") + process;
        list.append(QVariantMap { { QStringLiteral("process"), process },
                                  { QStringLiteral("title"), label.isEmpty() ? process : label },
                                  { QStringLiteral("subtitle"), subtitle },
                                  { QStringLiteral("stale"), stale } });
    }
    return list;
}

QString AppRoutingModel::emptyText() const
{
    return t(QStringLiteral("appRoutingEmpty"));
}

QString AppRoutingModel::addText() const
{
    return t(QStringLiteral("appRoutingAdd"));
}

void AppRoutingModel::switchToRuleMode()
{
    m_services.changeMode(Mode::rule);
}

// Passing no target drops the rule; pickOutbound() uses the same call with a target to store one.
void AppRoutingModel::remove(const QString& process)
{
    m_services.holders.get(appRoutingRulesProvider).setRule(process, std::nullopt);
}

QCoro::Task<> AppRoutingModel::addProcess()
{
    QPointer<AppRoutingModel> self(this);
    // Copied into the coroutine so that it does not depend on m_services, which disappears with
    // the model, once the dialog has been awaited.
    auto services = m_services;
    auto asking = services.dialog(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/ProcessNameDialog.qml")),
                                  new ProcessNameDialogModel());
    const std::optional<QVariant> answer = co_await asking;
    if (!self || !answer)
        co_return;
    // Outer spaces are dropped before the checks: " curl " goes on as "curl", and a name of spaces
    // only ends the flow without a message, whereas "a,b" gets an error toast.
    const QString name = answer->toString().trimmed();
    if (name.isEmpty())
        co_return;
    if (!carriableProcessName(name)) {
        const auto& l10n = appLocalizations();
        services.toast(l10n.ruleFieldSeparatorTip(QStringLiteral("PROCESS-NAME")), ToastKind::error);
        co_return;
    }
    auto picking = self->pickOutbound(name);
    co_await picking;
}

// Takes the name by value because it is used after the await, when a caller's reference might no
// longer be valid.
QCoro::Task<> AppRoutingModel::pickOutbound(QString process)
{
    QPointer<AppRoutingModel> self(this);
    auto services = m_services;
    // The choices are taken once, as the sheet opens.
    const auto options = appRoutingOutboundOptions(services.holders.get(groupsProvider).state());
    auto asking = services.sheet(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/OutboundPicker.qml")),
                                 new OutboundPickerModel(options.groups, options.nodes));
    const std::optional<QVariant> answer = co_await asking;
    // Dismissing the sheet or answering with an empty name leaves an existing rule as it was.
    if (!self || !answer || answer->toString().isEmpty())
        co_return;
    services.holders.get(appRoutingRulesProvider).setRule(process, answer->toString());
}

QString AppRoutingModel::title() const
{
    return appLocalizations().text(QStringLiteral("appRouting"));
}

} // namespace kestivo
