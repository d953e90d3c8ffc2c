#pragma once

// The custom rules editor of one profile: its own page state (the profile's
// configuration snippet, the stored override and the selection), the list of
// rules in force, and autosave. Every change of the override is stored in the
// profile at once; the core set-up follows through the controller's debounce.

#include "app/profiles/override_rule_edit.h"
#include "common/async/scheduler.h"
#include "common/reactive.h"
#include "common/required.h"
#include "state/holders/state_selectors.h"
#include "widgets/common_scaffold_state.h"
#include "widgets/list_memory.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class HolderContainer;

struct OverrideProfileDeps {
    HolderContainer& holders;
    /// The profile's core configuration (an empty map for a missing file).
    Required<QCoro::Task<Json>(QString profileId)> readProfileConfig;
    /// Rebuilds the core configuration after the debounce.
    Required<void()> setupDebounce;
    /// The add-rule dialog.
    Required<QCoro::Task<std::optional<Rule>>(std::optional<ClashConfigSnippet>, std::optional<Rule>)> addRuleDialog;
    /// A confirmation (title, text): true when confirmed.
    Required<QCoro::Task<bool>(QString, QString)> confirm;
    Scheduler* scheduler = &Scheduler::system();
    /// The measured row heights, kept across visits of the page (the
    /// process's stores when none).
    std::optional<ListMemory> lists = {};
    /// A row's height for a rule laid out in the given text width.
    // optional: the interface's text measurement when empty (tests count the rows measured)
    std::function<double(const QString& value, double textWidth)> rowHeight = {};
};

/// A rule row's height: the rule in the row's monospaced style at the text
/// width, plus 40.
double ruleRowHeight(const QString& value, double textWidth);

class OverrideProfileModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool scriptActive READ scriptActive NOTIFY scriptActiveChanged FINAL)
    Q_PROPERTY(bool enable READ enable WRITE setEnable NOTIFY stateChanged FINAL)
    /// The rules replace the profile's own ones (else they go in front).
    Q_PROPERTY(bool overrideType READ overrideType NOTIFY stateChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY stateChanged FINAL)
    /// The width the rows give their rule text; set by the page as it lays out.
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged FINAL)
    /// Where the page's bar shows its selection mode.
    Q_PROPERTY(kestivo::CommonScaffoldState* scaffold READ scaffold WRITE setScaffold NOTIFY scaffoldChanged FINAL)

public:
    enum Role { ValueRole = Qt::UserRole + 1, SelectedRole, IdRole, HeightRole };

    OverrideProfileModel(OverrideProfileDeps deps, QString profileId, QObject* parent = nullptr);
    ~OverrideProfileModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Loads after the page's first frame: the snippet and the stored
    /// override, 300 ms later.
    Q_INVOKABLE void start();
    QCoro::Task<> load();

    bool loaded() const;
    bool scriptActive() const;
    bool enable() const;
    void setEnable(bool enable);
    bool overrideType() const;
    int selectedCount() const;
    bool allSelected() const;
    const ProfileOverrideStateModel& state() const { return m_state->state(); }
    QList<Rule> rules() const;

    double textWidth() const { return m_textWidth; }
    void setTextWidth(double width);

    CommonScaffoldState* scaffold() const { return m_scaffold; }
    void setScaffold(CommonScaffoldState* scaffold);

    /// A tap on a row or its check box.
    Q_INVOKABLE void toggle(int row);
    /// The header's button: add, select all, or clear a full selection.
    Q_INVOKABLE void headerAction();
    Q_INVOKABLE void clearSelection();
    /// Moves a rule; `to` counts after the rule is taken out.
    Q_INVOKABLE void move(int from, int to);
    /// Copies the profile's own rules into an empty override list.
    Q_INVOKABLE void getOriginRules();
    Q_INVOKABLE void editSelected();
    Q_INVOKABLE void deleteSelected();
    QCoro::Task<> addOrEdit(std::optional<Rule> rule);
    QCoro::Task<> deleteAfterConfirmation();

Q_SIGNALS:
    void stateChanged();
    void scriptActiveChanged();
    void scaffoldChanged();
    void textWidthChanged();

private:
    void update(const std::function<void(ProfileOverrideStateModel&)>& change);
    void updateRules(const std::function<QList<Rule>(const QList<Rule>&)>& change);
    void onOverrideChanged(const std::optional<OverrideData>& previous, const std::optional<OverrideData>& next);
    void onStateChanged(const ProfileOverrideStateModel& previous, const ProfileOverrideStateModel& next);
    void publishEditState();
    double heightOf(const QString& value) const;

    OverrideProfileDeps m_deps;
    QString m_profileId;
    // Shared so that a dialog still open when the page goes has a state to
    // write its answer into.
    std::shared_ptr<ProfileOverrideState> m_state = std::make_shared<ProfileOverrideState>();
    QList<Rule> m_shown;
    reactive::Subscription m_watch;
    reactive::Subscription m_scriptWatch;
    QPointer<CommonScaffoldState> m_scaffold;
    std::shared_ptr<ScheduledCall> m_pendingLoad;
    int m_publishedCount = -1;
    // Measuring a row on its first read fills the height cache.
    mutable ListMemory m_lists;
    double m_textWidth = 0;
};

} // namespace kestivo
