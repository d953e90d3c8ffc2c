/*
 * Runs delay tests as coroutines and reports through the injected setDelay. A batch filters its
 * nodes, then starts workers that draw from one shared cursor; a single test logs its stages and
 * keeps its testing state up for a minimum time. Both store 0 under the resolved name and test
 * address before asking the core, and store the core's result afterwards. The DelayTester methods
 * only pass the shared dependencies on to these coroutines, and delayTestDeps binds those
 * dependencies to the controller.
 */
#include "views/proxies/delay_testing.h"

#include "app/controller/app_controller.h"
#include "common/constant.h"
#include "common/log/common_print.h"
#include "core/facade/mihomo_core.h"

#include <QElapsedTimer>
#include <QSet>

#include <vector>

namespace kestivo {

namespace {

using DepsPtr = std::shared_ptr<const DelayTestDeps>;

bool isPseudo(const Proxy& node)
{
    return isPseudoOutbound(node.name) || isPseudoOutbound(node.type);
}

void logLine(const DelayTestDeps& deps, const QString& text)
{
    deps.log(text);
}

Scheduler& schedulerOf(const DelayTestDeps& deps)
{
    return deps.scheduler ? *deps.scheduler : Scheduler::system();
}

// One worker takes the node at the shared cursor and advances it in one step
// between waits, so the workers need no lock.
QCoro::Task<> runWorker(DepsPtr deps, std::shared_ptr<const QList<Proxy>> list, std::shared_ptr<qsizetype> cursor,
                        std::optional<QString> testUrl)
{
    while (*cursor < list->size()) {
        const Proxy node = list->at((*cursor)++);
        const QString name = deps->resolveName(node.name);
        // The cursor has already moved on, so a node that resolves to nothing is skipped with no
        // delay stored for it.
        if (name.isEmpty())
            continue;
        const QString url = deps->realTestUrl(testUrl);
        deps->setDelay(Delay { name, url, 0 });
        // The time limit follows the type of the listed node, not of the node its name resolves
        // to.
        const int timeoutMs = delayTimeoutForType(node.type);
        auto request = deps->getDelay(url, name, timeoutMs);
        const Delay result = co_await std::move(request);
        deps->setDelay(result);
    }
}

QCoro::Task<> runBatch(DepsPtr deps, QList<Proxy> nodes, std::optional<QString> testUrl)
{
    const auto list = std::make_shared<const QList<Proxy>>(DelayTester::candidates(nodes));
    const auto cursor = std::make_shared<qsizetype>(0);
    // 100 candidates get 24 workers and 5 get 5. With none, no worker starts, yet addSortNum()
    // below is still called.
    const int count = int(std::min<qsizetype>(list->size(), DelayTester::kMaxWorkers));
    std::vector<QCoro::Task<>> workers;
    workers.reserve(size_t(count));
    // A QCoro task starts running when it is called, so each worker gets as far as its first wait
    // inside this loop and the requests overlap. Awaiting them one after another below therefore
    // takes only as long as the slowest worker.
    for (int i = 0; i < count; ++i)
        workers.push_back(runWorker(deps, list, cursor, testUrl));
    for (auto& worker : workers)
        co_await std::move(worker);
    deps->addSortNum();
}

QCoro::Task<> runSingle(DepsPtr deps, Proxy node, std::optional<QString> testUrl)
{
    logLine(*deps, QStringLiteral("[delay-test] tap fired: name=%1 type=%2").arg(node.name, node.type));
    if (isPseudo(node))
        co_return;
    const QString name = deps->resolveName(node.name);
    const QString url = deps->realTestUrl(testUrl);
    if (name.isEmpty()) {
        logLine(*deps, QStringLiteral("[delay-test] early return: state.proxyName empty for ") + node.name);
        co_return;
    }
    deps->setDelay(Delay { name, url, 0 });
    logLine(*deps, QStringLiteral("[delay-test] setDelay(0) sent for ") + name);
    Scheduler& scheduler = schedulerOf(*deps);
    // Taken after the 0 is stored, so the elapsed time covers how long the testing state has been
    // up.
    const auto started = scheduler.now();
    auto request = deps->getDelay(url, name, delayTimeoutForType(node.type));
    const Delay result = co_await std::move(request);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - started);
    logLine(*deps,
            QStringLiteral("[delay-test] getDelay returned in %1ms, value=%2")
                .arg(elapsed.count())
                .arg(result.value ? QString::number(*result.value) : QStringLiteral("null")));
    // A result after 300 ms is held back for another 700 ms; one that took 1000 ms or more is
    // stored at once.
    if (elapsed < DelayTester::kMinTestingShown)
        co_await sleepOn(scheduler, DelayTester::kMinTestingShown - elapsed);
    deps->setDelay(result);
    logLine(*deps,
            QStringLiteral("[delay-test] final setDelay(%1) sent for %2")
                .arg(result.value ? QString::number(*result.value) : QStringLiteral("null"), name));
}

} // namespace

DelayTester::DelayTester(DelayTestDeps deps)
    : m_deps(std::make_shared<const DelayTestDeps>(std::move(deps)))
{ }

QList<Proxy> DelayTester::candidates(const QList<Proxy>& nodes)
{
    QList<Proxy> out;
    QSet<QString> seen;
    for (const Proxy& node : nodes) {
        // Repeats are judged by the listed name and the first one wins. Two different names that
        // resolve to the same node both stay in.
        if (isPseudo(node) || seen.contains(node.name))
            continue;
        seen.insert(node.name);
        out.append(node);
    }
    return out;
}

QCoro::Task<> DelayTester::delayTest(QList<Proxy> nodes, std::optional<QString> testUrl)
{
    // The node list and the dependency pointer go into the coroutine by value, so the caller's
    // list need not outlive this call.
    return runBatch(m_deps, std::move(nodes), std::move(testUrl));
}

QCoro::Task<> DelayTester::proxyDelayTest(Proxy node, std::optional<QString> testUrl)
{
    return runSingle(m_deps, std::move(node), std::move(testUrl));
}

QCoro::Task<bool> ensureVpnRunningForLatencyTest()
{
    co_return true;
}

DelayTestDeps delayTestDeps(AppController& controller)
{
    // The lambdas hold the controller by reference, so it must outlive every running test, not
    // just the tester. The scheduler stays null, which makes schedulerOf() use the system one.
    return DelayTestDeps {
        .resolveName = [&controller](const QString& name) { return controller.getProxyCardState(name).proxyName; },
        .realTestUrl = [&controller](const std::optional<QString>& url) { return controller.getRealTestUrl(url); },
        .setDelay = [&controller](const Delay& delay) { controller.setDelay(delay); },
        .getDelay =
            [&controller](QString url, QString name, int timeoutMs) {
                return controller.core().getDelay(std::move(url), std::move(name), timeoutMs);
            },
        .addSortNum = [&controller] { controller.addSortNum(); },
        .log = [](const QString& text) { commonPrint().log(text); },
    };
}

} // namespace kestivo
