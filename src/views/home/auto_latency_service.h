#pragma once

// Measures, unasked, the delay of the nodes the user is most likely looking
// at: the members of the current group. Remembers for 2 minutes which nodes
// gave a usable result, joins a second request for a group whose batch is
// running, and when a whole batch times out (3 nodes or more) flushes the
// core's DNS cache and tests once more, at most once every 90 s. It only
// measures; the results reach the screen through the shared delay store.
//
// It reads the state through the holders a mounted view lends it and stands
// aside while none is lent.

#include "common/async/completer.h"
#include "common/async/scheduler.h"
#include "common/required.h"
#include "models/group.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class HolderContainer;

struct AutoLatencyDeps {
    /// The core runs and is not on the pre-login bootstrap configuration.
    Required<QCoro::Task<bool>()> coreReady;
    /// Tests the nodes against the address, to completion, writing each
    /// result into the shared delay store.
    Required<QCoro::Task<>(QStringList names, QString testUrl)> delayTest;
    /// Asks the running core to flush its DNS cache; false when it could not.
    Required<QCoro::Task<bool>()> flushDnsCache;
    /// Null means the system clock and timers.
    Scheduler* scheduler = nullptr;
};

class AutoLatencyService {
public:
    static constexpr std::chrono::minutes kFreshFor { 2 };
    static constexpr std::chrono::seconds kFlushSpacing { 90 };
    static constexpr int kMaxNodes = 999;

    explicit AutoLatencyService(AutoLatencyDeps deps);

    /// Lends the holders of a mounted view; the latest lender wins.
    void initialize(HolderContainer* holders);
    /// Takes back a lender's holders (only when they are the ones lent).
    void detach(HolderContainer* holders);

    /// True when the group was handled (tested, joined, or all fresh); false
    /// when nothing could be tested. Never throws.
    QCoro::Task<bool> testCurrentGroupNodes(bool forceTest = false, std::optional<Group> group = std::nullopt);

    void clearCacheOnLogout();
    void clearCacheOnNetworkChange();

    static bool shouldFlushDnsAfterBatch(const QList<std::optional<int>>& delays,
                                         std::optional<Scheduler::TimePoint> lastFlush, Scheduler::TimePoint now);

    /// The group a batch tests when the caller names none.
    std::optional<Group> currentGroup() const;

private:
    bool ensureServiceActive() const;
    bool shouldTestProxy(const QString& name) const;
    QCoro::Task<bool> waitForCore();
    QCoro::Task<bool> runBatch(Group group, bool forceTest);
    QList<std::optional<int>> shownDelays(const QStringList& names) const;
    QString testUrl() const;

    AutoLatencyDeps m_deps;
    Scheduler& m_scheduler;
    bool m_isActive = false;
    HolderContainer* m_holders = nullptr;
    QHash<QString, Scheduler::TimePoint> m_lastTestedAt;
    QHash<QString, std::shared_ptr<Completer<bool>>> m_inFlightByGroup;
    std::optional<Scheduler::TimePoint> m_lastDnsFlushAt;
};

} // namespace kestivo
