#pragma once

// Reading the core's proxy groups into the state the node views show, and
// keeping the current profile's recorded node choices in line with them.
// An empty or failed answer never wipes groups already shown; with nothing
// shown yet a short start-up poll keeps asking. Recorded choices follow the
// core where it chose differently among existing nodes, and are forgotten
// only when two reconciles in a row miss their group or node.
// A read that brings the groups already shown leaves their value alone; it
// is counted apart, for watchers that weigh every answer of the core.

#include "app/nodes/selection_reconcile.h"
#include "common/async/owner_token.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <vector>

namespace kestivo {

class AppController;

class GroupsRefresher {
public:
    explicit GroupsRefresher(AppController& controller);
    GroupsRefresher(const GroupsRefresher&) = delete;
    GroupsRefresher& operator=(const GroupsRefresher&) = delete;

    /// Never fails.
    QCoro::Task<> updateGroups();
    void updateGroupsDebounce();
    QCoro::Task<> updateProviders();
    void reconcileSelectedMap(const QList<Group>& groups);
    void kickStartupGroupsBackoff();
    bool startupPollRunning() const { return m_backoffKicked; }
    /// Grows by one with every read that brought the groups already shown.
    std::shared_ptr<reactive::Value<qint64>> repeatedReads() const { return m_repeatedReads; }

    /// Groups with a node change running or pending are left alone.
    void setInFlightTest(InFlightTest test) { m_inFlight = std::move(test); }
    void setStartupPollWaits(std::vector<std::chrono::milliseconds> waits) { m_pollWaits = std::move(waits); }

private:
    QCoro::Task<> startupPoll();
    QList<Group> shownGroups() const;
    void showGroups(const QList<Group>& groups);

    AppController& m_controller;
    InFlightTest m_inFlight;
    QSet<QString> m_staleSelectedGroups;
    QSet<QString> m_goneSelectedNodes;
    bool m_backoffKicked = false;
    std::vector<std::chrono::milliseconds> m_pollWaits {
        std::chrono::milliseconds(800), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
        std::chrono::milliseconds(6000), std::chrono::milliseconds(12000)
    };
    std::shared_ptr<reactive::Source<qint64>> m_repeatedReads = reactive::Source<qint64>::make(0);
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
