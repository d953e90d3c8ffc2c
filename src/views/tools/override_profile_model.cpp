/*
 * Backs an editable rule list with one shared state object. Edits go through update(), which swaps
 * in a changed copy, and the watch set up in the constructor compares the old state with the new
 * one. From there onStateChanged() refreshes the rows, signals the page, publishes the selection
 * count to the scaffold and passes override changes to onOverrideChanged(), which stores them in
 * the profile and asks for a core set-up. Until load() has filled the state there is no override,
 * and the rule edits return early. Delayed work holds a QPointer or the shared state, since the
 * page can go while it waits.
 */
#include "views/tools/override_profile_model.h"

#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/profiles.h"
#include "ui/theme_manager.h"
#include "widgets/common_scaffold_state.h"

#include <algorithm>

namespace kestivo {

namespace {

using namespace std::chrono_literals;

// Returns a copy of the first match, so the result stays valid when the profile list changes. A
// null id gives no profile, which lets callers pass an unset current profile straight in.
std::optional<Profile> profileWithId(const QList<Profile>& profiles, const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    for (const Profile& profile : profiles)
        if (profile.id == *id)
            return profile;
    return std::nullopt;
}

// Keeps list order, so comparing two results detects a move as well as an added or removed rule.
QList<QString> idsOf(const QList<Rule>& rules)
{
    QList<QString> ids;
    for (const Rule& rule : rules)
        ids.append(rule.id);
    return ids;
}

} // namespace

OverrideProfileModel::OverrideProfileModel(OverrideProfileDeps deps, QString profileId, QObject* parent)
    : QAbstractListModel(parent)
    , m_deps(std::move(deps))
    , m_profileId(std::move(profileId))
    , m_lists(m_deps.lists ? *m_deps.lists : ListMemory::global())
{
    // Filled in before any row can be read, because heightOf() calls it without checking for an
    // empty function.
    if (!m_deps.rowHeight)
        m_deps.rowHeight = ruleRowHeight;
    // Rows, signals and autosave all hang on this watch, so code that changes the state need not
    // notify anyone itself.
    m_watch = reactive::watch(m_state->node(),
                              [this](const ProfileOverrideStateModel& previous, const ProfileOverrideStateModel& next) {
                                  onStateChanged(previous, next);
                              });
    m_scriptWatch = reactive::watch(m_deps.holders.get(scriptStateProvider).node(),
                                    [this](const ScriptProps&, const ScriptProps&) { Q_EMIT scriptActiveChanged(); });
}

OverrideProfileModel::~OverrideProfileModel()
{
    // A page closed within the 300 ms delay then never reads its configuration.
    if (m_pendingLoad)
        m_pendingLoad->cancel();
}

int OverrideProfileModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant OverrideProfileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const Rule& rule = m_shown.at(index.row());
    switch (role) {
    case ValueRole:
        return rule.value;
    case IdRole:
        return rule.id;
    case SelectedRole:
        return state().selectedRules.contains(rule.id);
    case HeightRole:
        return heightOf(rule.value);
    default:
        return {};
    }
}

QHash<int, QByteArray> OverrideProfileModel::roleNames() const
{
    return { { ValueRole, "value" }, { SelectedRole, "selected" }, { IdRole, "ruleId" }, { HeightRole, "rowHeight" } };
}

// Font and size have to match what the row draws, or the wrapped line count comes out different.
// With no current theme a default Measure does the work. Text measured 38 high gives a row of 78.
double ruleRowHeight(const QString& value, double textWidth)
{
    ThemeManager* theme = ThemeManager::current();
    Measure fallback;
    Measure& measure = theme ? theme->measure() : fallback;
    QFont mono(QStringLiteral("JetBrains Mono"));
    mono.setPixelSize(14);
    return measure.computeTextSize(value, mono, textWidth).height() + 40;
}

double OverrideProfileModel::heightOf(const QString& value) const
{
    // Before the page has set a width nothing is measured or cached; setTextWidth() later
    // announces the real heights.
    if (m_textWidth <= 0)
        return 0;
    // Kept per rule text, for at most as many rules as the list holds.
    m_lists.prepareExtents(CacheTag::rules, m_shown.size());
    return m_lists.extent(CacheTag::rules, value, [&] { return m_deps.rowHeight(value, m_textWidth); });
}

void OverrideProfileModel::setTextWidth(double width)
{
    if (width == m_textWidth)
        return;
    // Heights measured at another width are no longer right.
    if (m_textWidth > 0)
        m_lists.prepareExtents(CacheTag::rules, 0);
    m_textWidth = width;
    Q_EMIT textWidthChanged();
    // The guard keeps the range valid: five rows announce 0 to 4, while an empty list would give a
    // last row of -1.
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_shown.size()) - 1), { HeightRole });
}

void OverrideProfileModel::start()
{
    // The handle is not cleared after the load has run, so further calls do nothing for the life
    // of this object.
    if (m_pendingLoad)
        return;
    const QPointer<OverrideProfileModel> self(this);
    m_pendingLoad = m_deps.scheduler->callAfter(300ms, [self] {
        if (self)
            self->load();
    });
}

QCoro::Task<> OverrideProfileModel::load()
{
    // Both are taken before the first suspension, because members must not be touched after it
    // until self has been checked.
    const QPointer<OverrideProfileModel> self(this);
    const QString id = m_profileId;
    Json config;
    try {
        config = co_await m_deps.readProfileConfig(id);
    } catch (const std::exception&) {
        // An unreadable profile keeps the page waiting: nothing to edit.
        co_return;
    }
    if (!self)
        co_return;
    std::optional<ClashConfigSnippet> snippet;
    try {
        snippet = ClashConfigSnippet::fromJson(config);
    } catch (const std::exception&) {
        co_return;
    }
    // The profile is looked up after the wait, so an override changed meanwhile is the one shown.
    // If the profile is gone, the override stays empty and loaded() stays false.
    const std::optional<Profile> profile = profileWithId(m_deps.holders.get(profilesProvider).state(), id);
    const std::optional<OverrideData> stored
        = profile ? std::optional<OverrideData>(profile->overrideData) : std::nullopt;
    // Both parts are set in one update, so the page turns to loaded in a single step. The previous
    // override is empty on a first load, so onOverrideChanged() does not write it straight back.
    update([&](ProfileOverrideStateModel& m) {
        m.snippet = snippet;
        m.overrideData = stored;
    });
}

bool OverrideProfileModel::loaded() const
{
    return state().snippet.has_value() && state().overrideData.has_value();
}

bool OverrideProfileModel::scriptActive() const
{
    return m_deps.holders.get(scriptStateProvider).state().realId().has_value();
}

bool OverrideProfileModel::enable() const
{
    return state().overrideData && state().overrideData->enable;
}

void OverrideProfileModel::setEnable(bool enable)
{
    if (!state().overrideData || enable == this->enable())
        return;
    update([enable](ProfileOverrideStateModel& m) { m.overrideData->enable = enable; });
}

bool OverrideProfileModel::overrideType() const
{
    return state().overrideData && state().overrideData->rule.type == OverrideRuleType::override;
}

QList<Rule> OverrideProfileModel::rules() const
{
    return state().overrideData ? state().overrideData->rule.rules() : QList<Rule>();
}

int OverrideProfileModel::selectedCount() const
{
    return static_cast<int>(state().selectedRules.size());
}

bool OverrideProfileModel::allSelected() const
{
    // The count is compared too, since the selection may hold ids that are not in the list: with
    // rules a and b and a selection of a, b and x the result is false. An empty list is never
    // fully selected.
    const QList<Rule> all = rules();
    return !all.isEmpty() && std::all_of(all.begin(), all.end(), [this](const Rule& rule) {
        return state().selectedRules.contains(rule.id);
    }) && selectedCount() == all.size();
}

void OverrideProfileModel::setScaffold(CommonScaffoldState* scaffold)
{
    if (scaffold == m_scaffold)
        return;
    m_scaffold = scaffold;
    // No real count equals -1, so a new scaffold gets the current selection even when the count
    // has not changed.
    m_publishedCount = -1;
    Q_EMIT scaffoldChanged();
    publishEditState();
}

void OverrideProfileModel::update(const std::function<void(ProfileOverrideStateModel&)>& change)
{
    // Works on a copy, which leaves the old state intact for the watch to compare against.
    m_state->updateState([&change](const ProfileOverrideStateModel& current) { return current.copyWith(change); });
}

void OverrideProfileModel::updateRules(const std::function<QList<Rule>(const QList<Rule>&)>& change)
{
    if (!state().overrideData)
        return;
    update(
        [&change](ProfileOverrideStateModel& m) { m.overrideData->rule = m.overrideData->rule.updateRules(change); });
}

void OverrideProfileModel::toggle(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    // Copied, not referenced: the update runs onStateChanged(), which replaces m_shown.
    const QString id = m_shown.at(row).id;
    update([&id](ProfileOverrideStateModel& m) {
        if (m.selectedRules.contains(id))
            m.selectedRules.remove(id);
        else
            m.selectedRules.insert(id);
    });
}

void OverrideProfileModel::headerAction()
{
    // This check comes first, so an empty list leads to adding. With three rules, none selected
    // opens the dialog, one or two selects all three, and three clears the selection.
    if (selectedCount() == 0) {
        addOrEdit(std::nullopt);
        return;
    }
    if (allSelected()) {
        clearSelection();
        return;
    }
    const QList<QString> ids = idsOf(rules());
    update([&ids](ProfileOverrideStateModel& m) {
        // Starting from an empty set drops ids that are no longer in the list, which allSelected()
        // needs to become true.
        m.selectedRules = {};
        for (const QString& id : ids)
            m.selectedRules.insert(id);
    });
}

void OverrideProfileModel::clearSelection()
{
    update([](ProfileOverrideStateModel& m) { m.selectedRules = {}; });
}

void OverrideProfileModel::move(int from, int to)
{
    const qsizetype count = rules().size();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // Moving 0 to 2 in a, b, c takes out a, leaving b, c, and inserts it at 2: b, c, a.
    updateRules([from, to](const QList<Rule>& list) {
        QList<Rule> next = list;
        const Rule moved = next.takeAt(from);
        next.insert(to, moved);
        return next;
    });
}

void OverrideProfileModel::getOriginRules()
{
    if (!state().overrideData)
        return;
    const QList<Rule> own = state().snippet ? state().snippet->rule : QList<Rule>();
    QList<Rule> fresh;
    // Only the text is passed on, not the id of the profile's own rule. The new list replaces
    // overrideRules whole; without a snippet it is empty.
    for (const Rule& rule : own)
        fresh.append(Rule::fromValue(rule.value));
    update([&fresh](ProfileOverrideStateModel& m) { m.overrideData->rule.overrideRules = fresh; });
}

void OverrideProfileModel::editSelected()
{
    // With several rules selected, the first in list order is edited, not the first one tapped.
    for (const Rule& rule : rules()) {
        if (state().selectedRules.contains(rule.id)) {
            addOrEdit(rule);
            return;
        }
    }
}

void OverrideProfileModel::deleteSelected()
{
    deleteAfterConfirmation();
}

QCoro::Task<> OverrideProfileModel::addOrEdit(std::optional<Rule> rule)
{
    if (!state().overrideData)
        co_return;
    // This copy lives in the coroutine, so the state outlasts the model while the dialog is open.
    const std::shared_ptr<ProfileOverrideState> held = m_state;
    co_await handleAddOrUpdate(*held, std::move(rule), m_deps.addRuleDialog.function());
}

QCoro::Task<> OverrideProfileModel::deleteAfterConfirmation()
{
    const QPointer<OverrideProfileModel> self(this);
    const auto& l10n = appLocalizations();
    const QString title = l10n.text(msg::tip);
    const QString text = l10n.deleteMultipTip(l10n.text(msg::rule));
    const bool confirmed = co_await m_deps.confirm(title, text);
    if (!confirmed || !self)
        co_return;
    // Read after the answer, so the selection as it stands at confirmation decides. A copy is
    // needed because updateRules() replaces the state it comes from.
    const OrderedSet<QString> selected = self->state().selectedRules;
    self->updateRules([&selected](const QList<Rule>& list) {
        QList<Rule> kept;
        for (const Rule& rule : list)
            if (!selected.contains(rule.id))
                kept.append(rule);
        return kept;
    });
    self->clearSelection();
}

void OverrideProfileModel::onStateChanged(const ProfileOverrideStateModel& previous,
                                          const ProfileOverrideStateModel& next)
{
    const QList<Rule> shown = rules();
    // Different ids or a different order reset the whole model. Otherwise both lists have equal
    // length, so the row-by-row comparison below stays in range.
    if (idsOf(shown) != idsOf(m_shown)) {
        beginResetModel();
        m_shown = shown;
        endResetModel();
    } else {
        // The new rules must be in place before dataChanged goes out, since views read them back
        // through data().
        const QList<Rule> old = std::exchange(m_shown, shown);
        for (int row = 0; row < m_shown.size(); ++row) {
            const QString& id = m_shown.at(row).id;
            if (old.at(row) != m_shown.at(row)
                || previous.selectedRules.contains(id) != next.selectedRules.contains(id))
                Q_EMIT dataChanged(index(row), index(row), { ValueRole, SelectedRole, HeightRole });
        }
    }
    Q_EMIT stateChanged();
    publishEditState();
    if (previous.overrideData != next.overrideData)
        onOverrideChanged(previous.overrideData, next.overrideData);
}

void OverrideProfileModel::onOverrideChanged(const std::optional<OverrideData>& previous,
                                             const std::optional<OverrideData>& next)
{
    if (!previous || !next)
        return;
    // Only a growing count switches the override on: going from 2 to 3 rules does, while an edit,
    // a move or a deletion does not. Switching it off leaves the count alone, so that choice is
    // kept.
    if (!next->enable && next->rule.rules().size() > previous->rule.rules().size()) {
        // Adding a rule turns the override on; that change comes back here and is saved then.
        update([](ProfileOverrideStateModel& m) { m.overrideData->enable = true; });
        return;
    }
    auto& profiles = m_deps.holders.get(profilesProvider);
    std::optional<Profile> target = profileWithId(profiles.state(), m_profileId);
    if (!target)
        target = profileWithId(profiles.state(), m_deps.holders.get(currentProfileIdProvider).state());
    // An unchanged override causes neither a profile write nor a core set-up.
    if (!target || target->overrideData == *next)
        return;
    const OverrideData saved = *next;
    profiles.updateProfile(target->id, [&saved](const Profile& profile) {
        return profile.copyWith([&saved](Profile& p) { p.overrideData = saved; });
    });
    m_deps.setupDebounce();
}

void OverrideProfileModel::publishEditState()
{
    const int count = selectedCount();
    // State changes that leave the count alone publish nothing. Without a scaffold the count is
    // not recorded either, so the first one set still receives it.
    if (!m_scaffold || count == m_publishedCount)
        return;
    m_publishedCount = count;
    const QPointer<OverrideProfileModel> self(this);
    AppBarEditState edit;
    edit.editCount = count;
    edit.isEdit = count != 0;
    // The scaffold may keep this callback longer than the model lives, hence the guarded pointer.
    edit.onExit = Identity<const std::function<void()>>::make([self] {
        if (self)
            self->clearSelection();
    });
    m_scaffold->setViewEditState(edit);
}

} // namespace kestivo
