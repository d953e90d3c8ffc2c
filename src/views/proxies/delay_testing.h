#pragma once

// The delay measurements the views start: a batch over a list of nodes with
// at most 24 requests at the core at once, and the test of one tapped node
// whose "testing" state stays visible for at least a second. Results go into
// the shared delay store, from which every card, row and pill reads.

#include "common/async/scheduler.h"
#include "common/required.h"
#include "models/core_records.h"
#include "models/group.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class AppController;

struct DelayTestDeps {
    /// The node a listed name stands for (a nested group's current member);
    /// empty: nothing to test.
    Required<QString(const QString& name)> resolveName;
    /// The address every delay is measured and stored under.
    Required<QString(const std::optional<QString>& testUrl)> realTestUrl;
    Required<void(const Delay&)> setDelay;
    /// One request to the core; never throws (-1 on failure).
    Required<QCoro::Task<Delay>(QString url, QString name, int timeoutMs)> getDelay;
    /// Raised once after each batch so that delay order is recomputed.
    Required<void()> addSortNum;
    /// Writes one line to the application log.
    Required<void(const QString&)> log;
    // optional: the system clock and timers when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
};

/// The controller's accessors, its delay store and its core.
DelayTestDeps delayTestDeps(AppController& controller);

class DelayTester {
public:
    static constexpr int kMaxWorkers = 24;
    static constexpr std::chrono::milliseconds kMinTestingShown { 1000 };

    explicit DelayTester(DelayTestDeps deps);

    /// Tests every node once (built-in outbounds and repeated names left
    /// out), at most 24 at a time; ends when all are stored.
    QCoro::Task<> delayTest(QList<Proxy> nodes, std::optional<QString> testUrl = std::nullopt);
    /// Tests one node; the testing state lasts at least a second.
    QCoro::Task<> proxyDelayTest(Proxy node, std::optional<QString> testUrl);

    /// The candidates of a batch, in order.
    static QList<Proxy> candidates(const QList<Proxy>& nodes);

private:
    // A batch or a single test runs to its end even when the tester is gone
    // (the page left): the coroutines hold the dependencies themselves.
    std::shared_ptr<const DelayTestDeps> m_deps;
};

/// Every tap-started test asks it first; it lets the test run.
QCoro::Task<bool> ensureVpnRunningForLatencyTest();

} // namespace kestivo
