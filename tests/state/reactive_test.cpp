/*
 * Pins down the update rules of the reactive values, of the container that makes holders, and of
 * the asynchronous holders. The tests build small graphs of sources and computed values, watch the
 * far end, and count recomputations and watcher calls. A watcher is called on a change, not when
 * it subscribes, and stays subscribed only while the handle returned by watch is kept. The
 * asynchronous tests hold builds open with completers, so the test itself decides when each build
 * ends.
 */
#include "common/reactive.h"
#include "state/holders/holder_container.h"
#include "support/qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::reactive;

TEST(Reactive, AnEqualValueNotifiesNobody)
{
    auto source = Source<QStringList>::make({ QStringLiteral("a") });
    QList<std::pair<QStringList, QStringList>> seen;
    auto sub = watch(source, [&](const QStringList& prev, const QStringList& next) { seen.append({ prev, next }); });
    // A new list with equal contents: the comparison is by value, so this is no change.
    source->set({ QStringLiteral("a") });
    EXPECT_TRUE(seen.isEmpty());
    source->set({ QStringLiteral("b") });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].first, QStringList { QStringLiteral("a") });
    EXPECT_EQ(seen[0].second, QStringList { QStringLiteral("b") });
    // Dropping the handle ends the subscription, so "c" is stored but not reported.
    sub.reset();
    source->set({ QStringLiteral("c") });
    EXPECT_EQ(seen.size(), 1);
}

TEST(Reactive, AProjectionPassesOnOnlyItsOwnChanges)
{
    struct Pair {
        int a = 0;
        int b = 0;
        // The graph needs equality to tell whether a newly set pair is a change at all.
        bool operator==(const Pair&) const = default;
    };
    auto source = Source<Pair>::make();
    int computations = 0;
    auto onlyA = select(source, [](const Pair& p) { return p.a; });
    auto doubled = Computed<int>::make([&](Reader& read) {
        ++computations;
        return read(onlyA) * 2;
    });
    int notified = 0;
    auto sub = watch(doubled, [&](int, int) { ++notified; });
    EXPECT_EQ(computations, 1);
    // The source has changed, but the projection still gives 0, so the change stops there and
    // doubled is not computed again.
    source->set({ 0, 5 });
    EXPECT_EQ(computations, 1);
    EXPECT_EQ(notified, 0);
    // Now a goes from 0 to 3, which passes the projection and makes doubled 6.
    source->set({ 3, 5 });
    EXPECT_EQ(computations, 2);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(doubled->get(), 6);
}

TEST(Reactive, ADiamondIsSeenOnceAndConsistent)
{
    auto source = Source<int>::make(1);
    auto left = Computed<int>::make([=](Reader& read) { return read(source) + 1; });
    auto right = Computed<int>::make([=](Reader& read) { return read(source) * 10; });
    // Both branches hang on the same source. For 2 they give 3 and 20, and a half-updated pass
    // would show up as an extra entry such as "3/10".
    auto both = Computed<QString>::make(
        [=](Reader& read) { return QString::number(read(left)) + u'/' + QString::number(read(right)); });
    QStringList seen;
    auto sub = watch(both, [&](const QString&, const QString& next) { seen.append(next); });
    source->set(2);
    EXPECT_EQ(seen, QStringList { QStringLiteral("3/20") });
}

TEST(Reactive, ABranchNotTakenIsNotSubscribed)
{
    auto flag = Source<bool>::make(false);
    auto other = Source<int>::make(0);
    int computations = 0;
    // Dependencies are whatever the latest run has read. While flag is false, other is not read
    // and so cannot trigger a run.
    auto value = Computed<int>::make([&](Reader& read) {
        ++computations;
        return read(flag) ? read(other) : -1;
    });
    auto sub = watch(value, [](int, int) {});
    other->set(1);
    EXPECT_EQ(computations, 1);
    flag->set(true);
    EXPECT_EQ(value->get(), 1);
    // This run counts because the previous one took the other branch. The three so far are the
    // first watch, the flag and this change.
    other->set(2);
    EXPECT_EQ(value->get(), 2);
    EXPECT_EQ(computations, 3);
    // The fourth run returns -1 without reading other, which ends that dependency, so the next
    // write to other adds no fifth.
    flag->set(false);
    other->set(3);
    EXPECT_EQ(computations, 4);
}

TEST(Reactive, AReadAfterAWriteSeesIt)
{
    auto source = Source<int>::make(1);
    auto plusOne = Computed<int>::make([=](Reader& read) { return read(source) + 1; });
    EXPECT_EQ(plusOne->get(), 2);
    // Nobody watches plusOne, so no delivery refreshes it; the following get has to notice by
    // itself that its cached 2 is out of date.
    source->set(5);
    EXPECT_EQ(plusOne->get(), 6);
}

TEST(Reactive, AWatcherThatWritesIsServedInTheSamePass)
{
    auto first = Source<int>::make(0);
    auto second = Source<int>::make(0);
    QList<int> seen;
    // This watcher writes a second source while the first is being delivered. Both 10 and 20 must
    // have reached the log by the time the outer set calls return.
    auto copy = watch(first, [&](int, int next) { second->set(next * 10); });
    auto log = watch(second, [&](int, int next) { seen.append(next); });
    first->set(1);
    first->set(2);
    EXPECT_EQ(seen, (QList<int> { 10, 20 }));
}

TEST(Reactive, AWatcherThatWritesAnInputLeavesTheOtherWatchersOneCallPerChange)
{
    auto source = Source<int>::make(0);
    auto plusOne = Computed<int>::make([=](Reader& read) { return read(source) + 1; });
    QList<std::pair<int, int>> first;
    QList<std::pair<int, int>> second;
    // Setting 1 makes plusOne 2, and this watcher answers by setting 5, which makes it 6. It hears
    // both steps, and the check for 2 keeps it from writing again.
    auto correcting = watch(plusOne, [&](int prev, int next) {
        first.append({ prev, next });
        if (next == 2)
            source->set(5);
    });
    // Subscribed second, so its turn comes after the correction has been made.
    auto other = watch(plusOne, [&](int prev, int next) { second.append({ prev, next }); });
    source->set(1);
    EXPECT_EQ(first, (QList<std::pair<int, int>> { { 1, 2 }, { 2, 6 } }));
    // It never hears of the value that was replaced before its turn, and
    // never of a change that is none.
    EXPECT_EQ(second, (QList<std::pair<int, int>> { { 1, 6 } }));
}

TEST(Reactive, ABatchDeliversOneChange)
{
    auto source = Source<int>::make(0);
    QList<std::pair<int, int>> seen;
    auto sub = watch(source, [&](int prev, int next) { seen.append({ prev, next }); });
    {
        // Delivery is held back until the batch is destroyed at the end of the block. The watcher
        // then gets the value from before the batch, 0, and the last one, 2; the 1 in between is
        // not reported.
        Batch batch;
        source->set(1);
        source->set(2);
        EXPECT_TRUE(seen.isEmpty());
    }
    EXPECT_EQ(seen, (QList<std::pair<int, int>> { { 0, 2 } }));
}

TEST(Reactive, AFailingComputationKeepsTheOldValueAndReachesTheReader)
{
    auto source = Source<int>::make(1);
    auto checked = Computed<int>::make([=](Reader& read) {
        if (read(source) < 0)
            throw std::invalid_argument("negative");
        return read(source);
    });
    EXPECT_EQ(checked->get(), 1);
    // Setting the bad value does not throw; the exception comes out of the get that needs the
    // result. A later good value makes the computation work again.
    source->set(-1);
    EXPECT_THROW(checked->get(), std::invalid_argument);
    source->set(4);
    EXPECT_EQ(checked->get(), 4);
}

namespace {
// Counts how often the factory below runs. It is global because that lambda captures nothing, so
// the test has to reset it first.
int g_made = 0;
const AutoProvider<Computed<int>> counterProvider { "counterProvider", [](HolderContainer&) {
                                                       ++g_made;
                                                       return Computed<int>::make([](Reader&) { return 7; });
                                                   } };
const Family<Computed<QString>, QString> echoProvider { "echoProvider", [](HolderContainer&, const QString& arg) {
                                                           // arg is captured by copy, because the computation
                                                           // runs after the factory and its reference parameter
                                                           // have gone.
                                                           return Computed<QString>::make(
                                                               [arg](Reader&) { return arg + arg; });
                                                       } };
} // namespace

TEST(HolderContainer, ADerivedHolderLivesWhileWatchedAndFamiliesKeyByArgument)
{
    HolderContainer container;
    g_made = 0;
    {
        // The subscription is what keeps the holder alive. While it lasts, use gives the same
        // holder and the factory has run once; after the block, the next use has to make a new
        // one.
        auto sub = watch(container.use(counterProvider), [](int, int) {});
        EXPECT_EQ(container.use(counterProvider)->get(), 7);
        EXPECT_EQ(g_made, 1);
    }
    EXPECT_EQ(container.use(counterProvider)->get(), 7);
    EXPECT_EQ(g_made, 2);

    auto a = container.use(echoProvider, QStringLiteral("a"));
    auto a2 = container.use(echoProvider, QStringLiteral("a"));
    auto b = container.use(echoProvider, QStringLiteral("b"));
    // Equal arguments give the same member, not merely an equal one: these are pointers being
    // compared.
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->get(), QStringLiteral("bb"));
    EXPECT_EQ(container.liveMembers(echoProvider), 2);
    // Both handles for "a" have to go before that member dies. The one for "b" is still held, so
    // one member is left.
    a.reset();
    a2.reset();
    EXPECT_EQ(container.liveMembers(echoProvider), 1);
}

TEST(Reactive, ADroppedDerivedValueLeavesItsInputs)
{
    auto source = Source<int>::make(0);
    int computations = 0;
    // Watches the derived value's lifetime without prolonging it.
    std::weak_ptr<Computed<int>> weak;
    {
        auto derived = Computed<int>::make([&](Reader& read) {
            ++computations;
            return read(source);
        });
        weak = derived;
        auto sub = watch(derived, [](int, int) {});
    }
    // Neither the source nor the ended subscription may keep the derived value alive; if one did,
    // the next set could run its computation again.
    EXPECT_TRUE(weak.expired());
    source->set(1);
    EXPECT_EQ(computations, 1);
}

#include "account/providers/state_holder.h"
#include "state/holders/async_holder.h"
#include "support/async_test.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

TEST(AsyncHolder, ReadersShareOneBuildAndInvalidationBuildsAgain)
{
    int builds = 0;
    // Holds the first build open, so that both readers ask while it is still running.
    auto gate = Completer<int>::create();
    auto holder = AsyncHolder<int>::make([&]() -> QCoro::Task<int> {
        const int round = ++builds;
        if (round == 1)
            co_return co_await gate->future();
        // Later rounds answer with their number times 100, so 200 can only come from the second
        // build.
        co_return round * 100;
    });
    QList<AsyncValue<int>> seen;
    auto sub = watch(holder->node(), [&](const auto&, const AsyncValue<int>& next) { seen.append(next); });
    auto first = holder->future();
    auto second = holder->future();
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(holder->state().isLoading);
    gate->complete(7);
    EXPECT_EQ(test::await(std::move(first)), 7);
    EXPECT_EQ(test::await(std::move(second)), 7);
    EXPECT_EQ(test::await(holder->future()), 7);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(holder->state().value, 7);

    holder->invalidate();
    // No new future is requested here; the rebuilt value is looked for in the holder's state.
    EXPECT_TRUE(test::waitUntil([&] { return holder->state().value == 200; }));
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(holder->state().isLoading);
}

TEST(AsyncHolder, AReaderOfAnInvalidatedBuildGetsTheNewBuildsResult)
{
    int builds = 0;
    auto stale = Completer<int>::create();
    auto fresh = Completer<int>::create();
    // The first build waits on stale and the second on fresh, which lets the test end them in
    // either order.
    auto holder = AsyncHolder<int>::make(
        [&]() -> QCoro::Task<int> { co_return co_await (++builds == 1 ? stale : fresh)->future(); });
    auto waiting = holder->future();
    holder->invalidate();
    EXPECT_EQ(builds, 2);
    stale->complete(1); // the dropped build ends first
    fresh->complete(2);
    // The future was taken from the first build, yet it must give 2: the invalidated build's 1
    // reaches neither this reader nor the state.
    EXPECT_EQ(test::await(std::move(waiting)), 2);
    EXPECT_EQ(holder->state().value, 2);
}

TEST(AsyncHolder, AFailedBuildIsKeptAsItsError)
{
    auto holder = AsyncHolder<int>::make([]() -> QCoro::Task<int> {
        throw std::runtime_error("offline");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call directly and not through the returned task.
        co_return 0;
    });
    EXPECT_THROW(test::await(holder->future()), std::runtime_error);
    EXPECT_TRUE(holder->state().error);
    EXPECT_FALSE(holder->state().isLoading);
}

TEST(StateHolder, ListenersHearEachNewValue)
{
    account::StateHolder<int> holder(1);
    QList<int> heard;
    const int id = holder.listen([&](const int& v) { heard.append(v); });
    holder.setState(2);
    // An equal value is not announced, so 2 is heard once. The 3 set after unlisten is stored but
    // not heard.
    holder.setState(2);
    holder.unlisten(id);
    holder.setState(3);
    EXPECT_EQ(heard, QList<int> { 2 });
    EXPECT_EQ(holder.state(), 3);
}
