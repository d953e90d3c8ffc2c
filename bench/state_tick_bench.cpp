// One second's state writes of a connected client (run time, traffic sample,
// total traffic) with 5,000 nodes in the groups and the tray, proxy and
// proxies selectors watched. Goal: 100 µs per tick.

#include "app_bootstrap.h"
#include "global_state.h"
#include "preferences.h"
#include "providers/app_state_notifier.h"
#include "providers/fixed_list.h"
#include "providers/proxy_selectors.h"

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
