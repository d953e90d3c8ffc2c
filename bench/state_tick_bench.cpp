// One second's state writes of a connected client (run time, traffic sample,
// total traffic) with 5,000 nodes in the groups and the tray, proxy and
// proxies selectors watched. Goal: 100 µs per tick.

#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_list.h"
#include "state/holders/proxy_selectors.h"
#include "state/preferences.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace kestivo;

static void BM_StateTick(benchmark::State& state)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Preferences prefs(nullptr);
    AppBootstrap bootstrap(prefs);
    GlobalState global(bootstrap);
    global.setConfig(AppBootstrap::fallbackConfig());
    global.setAppState(AppBootstrap::createInitialAppState(10));
    HolderContainer holders(global);

    QList<Group> groups;
    for (int g = 0; g < 50; ++g) {
        Group group;
        group.name = QStringLiteral("group %1").arg(g);
        for (int n = 0; n < 100; ++n)
            group.all.append(Proxy { QStringLiteral("node %1-%2").arg(g).arg(n), QStringLiteral("ss"), std::nullopt });
        groups.append(group);
    }
    holders.get(groupsProvider).setValue(groups);

    int changes = 0;
    auto tray = reactive::watch(holders.use(trayStateProvider), [&](auto&, auto&) { ++changes; });
    auto proxy = reactive::watch(holders.use(proxyStateProvider), [&](auto&, auto&) { ++changes; });
    auto proxies = reactive::watch(holders.use(proxiesSelectorStateProvider), [&](auto&, auto&) { ++changes; });
    auto list = reactive::watch(holders.use(proxiesListSelectorStateProvider), [&](auto&, auto&) { ++changes; });

    qint64 second = 0;
    for (auto _ : state) {
        ++second;
        holders.get(runTimeProvider).setValue(second * 1000);
        holders.get(trafficsProvider).add(Traffic(second, second));
        holders.get(totalTrafficProvider).setValue(Traffic(second * 10, second * 10));
    }
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_StateTick);

// One core log line reaching the log list while 5,000 measured delays are
// held and watched: a write of one field must not cost a comparison of the
// others. Goal: 100 µs per line.
static void BM_CoreLogLineWithDelays(benchmark::State& state)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Preferences prefs(nullptr);
    AppBootstrap bootstrap(prefs);
    GlobalState global(bootstrap);
    global.setConfig(AppBootstrap::fallbackConfig());
    global.setAppState(AppBootstrap::createInitialAppState(10));
    HolderContainer holders(global);

    DelayTable measured;
    for (int n = 0; n < 5000; ++n)
        measured.insert(QStringLiteral("node %1").arg(n), 100 + n);
    DelayMap delays;
    delays.insert(QStringLiteral("https://test.example/generate_204"), measured);
    holders.get(delayDataSourceProvider).setValue(delays);

    int changes = 0;
    auto delayWatch = reactive::watch(holders.get(delayDataSourceProvider).node(), [&](auto&, auto&) { ++changes; });
    auto logWatch = reactive::watch(holders.get(logsProvider).node(), [&](auto&, auto&) { ++changes; });

    const Log line { LogLevel::info,
                     QStringLiteral("[TCP] 127.0.0.1:50000 --> example.org:443 match Match using PROXY"),
                     {} };
    for (auto _ : state)
        holders.get(logsProvider).add(line);
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_CoreLogLineWithDelays);
