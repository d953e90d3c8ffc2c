#pragma once

// The home's entry to node choice: the node the connection uses in the group
// that decides the route (the automatic group's name when one chooses), or
// why there is none yet: an import running or awaited (a spinner, for at
// most 15 s before the first import, and for 60 s after an import that left
// no groups), nodes that failed to load (with a retry), or none usable.

#include "account/models/domain_subscription.h"
#include "app/import/import_state.h"
#include "common/async/scheduler.h"
#include "common/reactive.h"
#include "common/required.h"
#include "enum/enums.h"
#include "models/group.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo {

class AutoLatencyService;
class HolderContainer;

/// What the bar shows: a node (label), or one of the three reasons for none.
enum class NodeBarState { node, loading, loadFailed, empty };

struct NodeBarInputs {
    QList<Group> groups;
    OrderedMap<QString, QString> selectedMap;
    Mode mode = Mode::rule;
    bool hasProfiles = false;
    std::optional<account::DomainSubscription> subscription;
    /// The subscription gives nothing to load (no plan, expired, used up).
    bool subscriptionUnusable = false;
    ImportState import;
    bool initialWaitOver = false;
    bool inPostImportGrace = false;
};

struct NodeBarView {
    NodeBarState state = NodeBarState::empty;
    QString label;
    bool operator==(const NodeBarView&) const = default;
};

/// The group that decides the route in a mode (none without groups).
std::optional<Group> decidingGroup(const QList<Group>& groups, Mode mode);
NodeBarView describeNodeBar(const NodeBarInputs& inputs);

struct NodeSelectorServices {
    /// The subscription imports as published; null: none known.
    std::shared_ptr<reactive::Value<ImportState>> importState;
    /// The last import failed: run it again.
    // optional: nothing to retry when empty (given only beside the subscription imports)
    std::function<void()> retryNodeImport = {};
    /// Opens the node list page.
    Required<void()> openNodeList;
    // optional: no latency tests lent to when null (the home lends its own, which tests leave out)
    AutoLatencyService* latency = nullptr;
    // optional: the system clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
};

class NodeSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home")
    /// "node", "loading", "loadFailed" or "empty".
    Q_PROPERTY(QString state READ stateName NOTIFY changed FINAL)
    /// The value under the caption: the node (or automatic group), or the
    /// reason in the current language.
    Q_PROPERTY(QString name READ name NOTIFY changed FINAL)
    /// The message key of the reason; empty while a node is shown.
    Q_PROPERTY(QString reasonKey READ reasonKey NOTIFY changed FINAL)

public:
    static constexpr std::chrono::seconds kInitialWait { 15 };
    static constexpr std::chrono::seconds kPostImportGrace { 60 };

    NodeSelectorModel(HolderContainer& holders, NodeSelectorServices services, QObject* parent = nullptr);
    ~NodeSelectorModel() override;

    NodeBarView view() const { return m_view; }
    QString stateName() const;
    QString name() const;
    QString reasonKey() const;
    /// A tap: the retry after a failed import, else the node list.
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void changed();

private:
    NodeBarInputs inputs() const;
    void update();
    void startPostImportGrace();

    HolderContainer& m_holders;
    NodeSelectorServices m_services;
    Scheduler& m_scheduler;
    std::shared_ptr<reactive::Value<ImportState>> m_import;
    std::shared_ptr<reactive::Value<bool>> m_unusable;
    std::vector<reactive::Subscription> m_watches;
    std::shared_ptr<ScheduledCall> m_initialWait;
    std::shared_ptr<ScheduledCall> m_grace;
    bool m_initialWaitOver = false;
    bool m_inPostImportGrace = false;
    bool m_lastDrewNoGroups = true;
    NodeBarView m_view;
};

} // namespace kestivo
