// The proxies page's models with 5,000 nodes (one group, and 50 groups of
// 100): a full rebuild sorted by delay with favourites first (goal: 20 ms),
// and delay results written to the delay store and applied to the shown
// rows (goal: at least 10,000 a second, 100 µs each).

#include "app/controller/proxy_changes.h"
#include "app/nodes/node_favorites_store.h"
#include "common/async/detached_task.h"
#include "common/storage/key_value_store.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/preferences.h"
#include "views/proxies/proxies_page_model.h"
#include "views/proxies/smart_ranking.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestivo;

namespace {

const QString kUrl = QStringLiteral("http://probe.test/generate_204");

struct Scene {
    explicit Scene(int groupCount, int nodeCount = 5000)
        : prefs(nullptr)
        , bootstrap(prefs)
        , global(bootstrap)
    {
        global.setConfig(AppBootstrap::fallbackConfig());
        global.setAppState(AppBootstrap::createInitialAppState(10));
        holders = std::make_unique<HolderContainer>(global);
        holders->get(appSettingProvider).updateState([](const AppSettingProps& s) {
            return s.copyWith([](AppSettingProps& n) { n.testUrl = kUrl; });
        });
        holders->get(appConfigProvider).updateConfig([](const Config& c) {
            return c.copyWith([](Config& n) { n.proxiesStyle.sortType = ProxiesSortType::delay; });
        });
        const int perGroup = nodeCount / groupCount;
        QList<Group> groups;
        for (int g = 0; g < groupCount; ++g) {
            Group group;
            group.name = QStringLiteral("group %1").arg(g);
            for (int n = 0; n < perGroup; ++n)
                group.all.append(
                    Proxy { QStringLiteral("node %1-%2").arg(g).arg(n), QStringLiteral("ss"), std::nullopt });
            groups.append(group);
        }
        holders->get(groupsProvider).setValue(groups);
        // Half the nodes measured.
        DelayMap delays;
        DelayTable measured;
        for (const Group& group : groups)
            for (qsizetype i = 0; i < group.all.size(); i += 2)
                measured.insert(group.all[i].name, int((i * 37) % 900 + 20));
        delays.insert(kUrl, measured);
        holders->get(delayDataSourceProvider).setValue(delays);
        holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
        for (int i = 0; i < 50; ++i)
            favoriteNames.append(groups[0].all[(i * 7) % groups[0].all.size()].name);
    }

    ProxiesPageActions actions()
    {
        HolderContainer* h = holders.get();
        // Nothing is selected, measured or logged: the benchmark times the
        // page's rows.
        return ProxiesPageActions {
            .selectProxy = [](const QString&, const QString&, GroupType) {},
            .updateCurrentGroupName = [](const QString&) {},
            .updateUnfoldSet = [](const OrderedSet<QString>&) {},
            // The controller's order by shown delay.
            .sortProxies = [h](const QList<Proxy>& nodes,
                               const std::optional<QString>& testUrl) {
                return ProxyChanges::sortProxies(*h, nodes, testUrl);
            },
            .delayTests = DelayTestDeps {
                .resolveName = [](const QString& name) { return name; },
                .realTestUrl = [](const std::optional<QString>&) { return kUrl; },
                .setDelay = [](const Delay&) {},
                .getDelay = [](QString url, QString name, int) -> QCoro::Task<Delay> { co_return Delay { name, url, -1 }; },
                .addSortNum = [] {},
                .log = [](const QString&) {},
            },
            .smartWeights = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; },
            .log = [](const QString&) {},
        };
    }

    Preferences prefs;
    AppBootstrap bootstrap;
    GlobalState global;
    std::unique_ptr<HolderContainer> holders;
    QStringList favoriteNames;
};

// Marks the scene's favourites (50 nodes of the first group) in the store.
void markFavorites(NodeFavoritesStore& favorites, const Scene& scene)
{
    for (const QString& name : scene.favoriteNames)
        detachTask(favorites.toggle(QStringLiteral("p"), name));
    QElapsedTimer waited;
    waited.start();
    while (favorites.favoritesOf(QStringLiteral("p")).size() < scene.favoriteNames.size() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "proxies_model_bench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication instance(argc, argv);
    return instance;
}

void BM_FullRebuildSortedByDelay(benchmark::State& state)
{
    app();
    Scene scene(int(state.range(0)), int(state.range(1)));
    QTemporaryDir dir;
    auto store = KeyValueStore::open(dir.filePath(QStringLiteral("fav.json")));
    NodeFavoritesStore favorites([store] { return store; });
    markFavorites(favorites, scene);
    SmartRanking ranking;
    ProxiesPageModel page(*scene.holders, scene.actions(), nullptr, &favorites, &ranking);
    auto& sortNum = scene.holders->get(sortNumProvider);
    for (auto _ : state)
        sortNum.add(); // every live tab model re-sorts
    state.counters["nodes"] = double(state.range(1));
}
// A rebuild of one group must grow with its nodes, not with their square.
BENCHMARK(BM_FullRebuildSortedByDelay)
    ->Args({ 1, 5000 })
    ->Args({ 50, 5000 })
    ->Args({ 1, 20000 })
    ->Unit(benchmark::kMillisecond);

void BM_DelayResultsToShownRows(benchmark::State& state)
{
    app();
    const int nodes = int(state.range(1));
    Scene scene(int(state.range(0)), nodes);
    QTemporaryDir dir;
    auto store = KeyValueStore::open(dir.filePath(QStringLiteral("fav.json")));
    NodeFavoritesStore favorites([store] { return store; });
    markFavorites(favorites, scene);
    SmartRanking ranking;
    ProxiesPageModel page(*scene.holders, scene.actions(), nullptr, &favorites, &ranking);
    int changed = 0;
    for (ProxyNodesModel* model : page.findChildren<ProxyNodesModel*>())
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
    auto& delays = scene.holders->get(delayDataSourceProvider);
    int i = 0;
    for (auto _ : state) {
        ++i;
        // A new value on every visit of a node (997 divides no group size),
        // so every result is a change that reaches a row.
        delays.setDelay({ QStringLiteral("node 0-%1").arg(i % (nodes / state.range(0))), kUrl, 1 + i % 997 });
    }
    state.counters["rows_changed"] = changed;
    state.SetItemsProcessed(state.iterations());
}
// Groups and nodes: the cost of a result must not grow with the group.
BENCHMARK(BM_DelayResultsToShownRows)
    ->Args({ 1, 5000 })
    ->Args({ 50, 5000 })
    ->Args({ 1, 20000 })
    ->Unit(benchmark::kMicrosecond);

} // namespace
