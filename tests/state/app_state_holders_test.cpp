#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_map.h"
#include "state_fixture.h"
#include "support/qt_printers.h"

using namespace kestivo;

namespace {
class AppStateHolders : public test::StateFixture { };

QList<QString> payloads(const Identity<FixedList<Log>>& logs)
{
    QList<QString> out;
    for (const auto& log : logs->list())
        out.append(log.payload);
    return out;
}
} // namespace

TEST(FixedContainers, ListsKeepTheNewestAndShareItemsAcrossCopies)
{
    auto items = std::make_shared<QList<int>>(QList<int> { 1, 2, 3, 4, 5 });
    FixedList<int> list(3, items);
    EXPECT_EQ(list.list(), (QList<int> { 3, 4, 5 }));
    EXPECT_EQ(*items, (QList<int> { 3, 4, 5 }));
    const QList<int> snapshot = list.list();
    FixedList<int> copy = list.copyWith();
    copy.add(6);
    EXPECT_EQ(list.list(), (QList<int> { 4, 5, 6 }));
    EXPECT_EQ(snapshot, (QList<int> { 3, 4, 5 }));
    FixedList<int> none(0);
    none.add(1);
    EXPECT_TRUE(none.isEmpty());
}

TEST(FixedContainers, AReaderAsksOnlyForWhatWasAddedSinceItLooked)
{
    FixedList<int> list(3);
    list.add(1);
    const qint64 seen = list.addedCount();
    FixedList<int> next = list.copyWith();
    next.add(2);
    next.add(3);
    EXPECT_TRUE(next.sharesItems(list));
    EXPECT_EQ(next.addedCount(), 3);
    EXPECT_EQ(list.addedSince(seen), (QList<int> { 2, 3 })) << "copies share the count";
    EXPECT_EQ(next.addedSince(next.addedCount()), QList<int> {});
    for (int i = 4; i <= 10; ++i)
        next.add(i);
    EXPECT_EQ(next.addedSince(seen), (QList<int> { 8, 9, 10 })) << "never more than is held";
    EXPECT_FALSE(next.sharesItems(FixedList<int>(3)));
}

TEST(FixedContainers, MapsEvictByInsertionNotUse)
{
    FixedMap<QString, int> map(2);
    int computed = 0;
    auto compute = [&] { return ++computed; };
    map.updateCacheValue("a", compute);
    map.updateCacheValue("b", compute);
    map.updateCacheValue("c", compute);
    EXPECT_EQ(map.map().keys(), (QList<QString> { "b", "c" }));
    EXPECT_EQ(map.updateCacheValue("b", compute), 2);
    EXPECT_EQ(computed, 3);
    map.updateCacheValue("d", compute);
    EXPECT_EQ(map.map().keys(), (QList<QString> { "c", "d" }));

    FixedMap<QString, int> five(5);
    for (const char* key : { "1", "2", "3", "4", "5" })
        five.updateCacheValue(key, [] { return 0; });
    five.updateMaxLength(2);
    EXPECT_EQ(five.map().keys(), (QList<QString> { "4", "5" }));
}

TEST_F(AppStateHolders, BoundedListsDropTheOldestAndEveryAppendIsAChange)
{
    auto& logs = holders->get(logsProvider);
    int changes = 0;
    auto sub = reactive::watch(logs.node(), [&](auto&, auto&) { ++changes; });
    for (int i = 1; i <= 501; ++i)
        logs.add(Log::app(QString::number(i)));
    EXPECT_EQ(changes, 501);
    const auto kept = payloads(logs.state());
    ASSERT_EQ(kept.size(), 500);
    EXPECT_EQ(kept.first(), QStringLiteral("2"));
    EXPECT_EQ(kept.last(), QStringLiteral("501"));
    EXPECT_EQ(global->appState().logs, logs.state());

    auto& requests = holders->get(requestsProvider);
    int requestChanges = 0;
    auto requestSub = reactive::watch(requests.node(), [&](auto&, auto&) { ++requestChanges; });
    requests.addAll({});
    EXPECT_EQ(requestChanges, 0);
    QList<Connection> many(600);
    for (int i = 0; i < 600; ++i)
        many[i].id = QString::number(i);
    requests.addAll(many);
    EXPECT_EQ(requestChanges, 1);
    EXPECT_EQ(requests.state()->size(), 500);
    EXPECT_EQ(requests.state()->list().first().id, QStringLiteral("100"));

    auto& traffics = holders->get(trafficsProvider);
    for (int i = 0; i < 31; ++i)
        traffics.add(Traffic(i, i));
    EXPECT_EQ(traffics.state()->size(), 30);
    EXPECT_EQ(traffics.state()->list().first().up().value(), 1);
}

TEST_F(AppStateHolders, DelaysProvidersCountersAndViewMode)
{
    auto& delays = holders->get(delayDataSourceProvider);
    int changes = 0;
    auto sub = reactive::watch(delays.node(), [&](auto&, auto&) { ++changes; });
    delays.setDelay({ "a", "u", 0 });
    const DelayMap before = delays.state();
    delays.setDelay({ "b", "u", 120 });
    delays.setDelay({ "b", "u", 120 });
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(before.find("u")->find("b"), nullptr);
    EXPECT_EQ(*delays.state().find("u")->find("b"), 120);

    auto& providers = holders->get(providersProvider);
    ExternalProvider p;
    p.name = "p";
    providers.setProvider(p);
    providers.setProvider(std::nullopt);
    EXPECT_TRUE(providers.state().isEmpty());
    providers.setValue({ p });
    p.count = 5;
    providers.setProvider(p);
    EXPECT_EQ(providers.state().first().count, 5);

    EXPECT_EQ(holders->get(sortNumProvider).add(), 1);
    EXPECT_EQ(global->appState().sortNum, 1);

    auto mode = holders->use(viewModeProvider);
    const QList<std::pair<double, ViewMode>> widths {
        { 600, ViewMode::mobile }, { 601, ViewMode::laptop }, { 840, ViewMode::laptop }, { 841, ViewMode::desktop }
    };
    for (const auto& [width, expected] : widths) {
        holders->get(viewSizeProvider).setValue({ width, 500 });
        EXPECT_EQ(mode->get(), expected) << width;
    }
    EXPECT_FALSE(holders->use(isMobileViewProvider)->get());

    auto& runTime = holders->get(runTimeProvider);
    EXPECT_FALSE(runTime.isStart());
    runTime.setValue(1000);
    EXPECT_TRUE(runTime.isStart());
    runTime.setValue(std::nullopt);
    EXPECT_FALSE(runTime.isStart());
}
