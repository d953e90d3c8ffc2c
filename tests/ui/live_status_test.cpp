/*
 * Tests how the home screen turns the state of the core into a connect button and a status text.
 * The plain functions connectVisual, homeStatus and currentNodeName are checked first, on fixed
 * inputs. LiveConnectBinding and LiveHomeStatus are then driven through reactive sources and
 * holders, to see that their values follow and that their signals fire no more often than needed.
 * The interface language is shared by the whole process, so the tests that change it or count on
 * it set it themselves.
 */
#include "common/region_label.h"
#include "l10n/localization.h"
#include "state/holders/app_state_notifier.h"
#include "support/qt_printers.h"
#include "ui/home_state_fixture.h"
#include "ui/live_connect_binding.h"
#include "ui/live_home_status.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

/// The toggle logic as the home keeps it, with flags set by the test.
class FakeToggle : public ConnectToggle {
public:
    ConnectToggleFlags flags() const override { return state; }
    // Only counts the tap; the flags stay as they are until the test calls set().
    void handleSwitchStart() override { ++taps; }
    void set(ConnectToggleFlags next)
    {
        // The new flags are stored before changed() goes out, so a listener that reads flags()
        // from the signal gets the new ones.
        state = next;
        changed();
    }
    // Left at its defaults this gives a busy visual, which the binding test relies on before its
    // first set().
    ConnectToggleFlags state;
    int taps = 0;
};

class LiveHome : public test::HomeStateFixture { };

} // namespace

TEST(LiveConnect, VisualThroughAConnectAndAStop)
{
    const struct {
        const char* phase;
        // In order, as the rows use them: a connection is wanted, the toggle is not ready, the
        // subscription is being checked.
        ConnectToggleFlags flags;
        bool running;
        // In these rows, on repeats the first flag and pending is set where that flag differs from
        // running: wanted but not running is connecting, running but not wanted is stopping. Busy
        // needs the second or third flag raised while a connection is neither wanted nor running.
        bool on, pending, busy;
    } rows[] = {
        { "not ready", { false, true, false }, false, false, false, true },
        { "ready", { false, false, false }, false, false, false, false },
        { "checking subscription", { false, false, true }, false, false, false, true },
        { "connecting", { true, false, false }, false, true, true, false },
        { "connected", { true, false, false }, true, true, false, false },
        // A running connection can be stopped even when the toggle is not ready.
        { "connected, profile gone", { true, true, false }, true, true, false, false },
        { "stopping", { false, false, false }, true, false, true, false },
    };
    for (const auto& r : rows) {
        const auto v = connectVisual(r.flags, r.running);
        EXPECT_EQ(v.on, r.on) << r.phase;
        EXPECT_EQ(v.pending, r.pending) << r.phase;
        EXPECT_EQ(v.busy, r.busy) << r.phase;
        // Tappable is the reverse of busy, so a connection still being made can be tapped too.
        EXPECT_EQ(v.tappable, !r.busy) << r.phase;
    }
}

TEST(LiveConnect, BindingFollowsTheToggleAndTheRunTimeAndTapsOnlyWhenOffered)
{
    auto runTime = reactive::Source<std::optional<qint64>>::make(std::nullopt);
    auto toggle = std::make_unique<FakeToggle>();
    // The binding takes over the toggle below, so this plain pointer is good only as long as the
    // binding lives.
    auto* fake = toggle.get();
    LiveConnectBinding binding(runTime, std::move(toggle));
    int changes = 0;
    QObject::connect(&binding, &LiveConnectBinding::visualChanged, [&] { ++changes; });

    EXPECT_TRUE(binding.visual().busy);
    // A tap while busy must stop in the binding and not reach the toggle.
    binding.tap();
    EXPECT_EQ(fake->taps, 0);

    fake->set({ false, false, false });
    EXPECT_FALSE(binding.visual().busy);
    binding.tap();
    EXPECT_EQ(fake->taps, 1);

    fake->set({ true, false, false });
    EXPECT_TRUE(binding.visual().pending);
    // The first run time is what settles the visual: the flags are unchanged, but wanted and
    // running now agree.
    runTime->set(1000);
    EXPECT_FALSE(binding.visual().pending);
    EXPECT_TRUE(binding.visual().on);
    // A later tick changes the run time, not the visual.
    const int before = changes;
    runTime->set(2000);
    EXPECT_EQ(changes, before);
}

TEST(LiveStatus, LabelRunTimeAndSpeeds)
{
    // Traffic comes last here, so that the cases without speeds can leave it out.
    const auto status = [](std::optional<qint64> run, QString node, std::optional<QString> line, Mode mode,
                           std::optional<Traffic> newest = std::nullopt) {
        return homeStatus({ run, newest, std::move(node), std::move(line), mode });
    };

    // Without a run time the mode, node and line are all ignored: direct stays false even though
    // the mode is direct.
    auto off = status(std::nullopt, QStringLiteral("香港 01"), QStringLiteral("Line B"), Mode::direct, Traffic(10, 20));
    EXPECT_FALSE(off.connected);
    EXPECT_FALSE(off.direct);
    EXPECT_EQ(off.label, QStringLiteral("Disconnected"));
    EXPECT_EQ(off.runTime, QString());
    // Samples left over still show.
    EXPECT_EQ(off.upSpeed, Traffic(10, 20).up().show() + QStringLiteral("/s"));

    // 3723000 ms is 3723 s, that is 3600 + 120 + 3, hence 01:02:03. With no traffic sample the
    // speeds read as zero rather than as empty text.
    auto hk = status(3723000, QStringLiteral("香港 01"), std::nullopt, Mode::rule);
    EXPECT_EQ(hk.label, nodeRegionLabel(QStringLiteral("香港 01")));
    EXPECT_EQ(hk.runTime, QStringLiteral("01:02:03"));
    EXPECT_EQ(hk.upSpeed, QStringLiteral("0 B/s"));
    EXPECT_EQ(hk.downSpeed, QStringLiteral("0 B/s"));

    // Without a node name the word for connected takes the place of the region, and a line is
    // still added after it.
    EXPECT_EQ(status(5000, QString(), std::nullopt, Mode::rule).label, QStringLiteral("Connected"));
    EXPECT_EQ(status(5000, QString(), QStringLiteral("Line B"), Mode::global).label,
              QStringLiteral("Connected · Line B"));
    EXPECT_EQ(status(5000, QStringLiteral("香港 01"), QStringLiteral("Line B"), Mode::rule).label,
              hk.label + QStringLiteral(" · Line B"));

    // Direct mode drops both node and line from the label, while the run time goes on counting.
    auto direct = status(5000, QStringLiteral("香港 01"), QStringLiteral("Line B"), Mode::direct);
    EXPECT_TRUE(direct.direct);
    EXPECT_EQ(direct.label, QStringLiteral("Direct · not proxied"));
    EXPECT_EQ(direct.runTime, QStringLiteral("00:00:05"));

    // The units step by 1024: 1536 / 1024 gives 1.5, and 2048 / 1024 gives 2, shown without a
    // decimal.
    auto fast = status(5000, QString(), std::nullopt, Mode::rule, Traffic(1536, 2048));
    EXPECT_EQ(fast.upSpeed, QStringLiteral("1.5 KB/s"));
    EXPECT_EQ(fast.downSpeed, QStringLiteral("2 KB/s"));
}

TEST(LiveStatus, CurrentNodeNamePerMode)
{
    using test::makeGroup;
    // Each group has a name, a type, its members, the core's present choice and, for one of them,
    // the hidden flag. Rule mode passes over GLOBAL and the hidden group and lands on Proxy,
    // though it comes last.
    const QList<Group> groups {
        makeGroup(QStringLiteral("GLOBAL"), GroupType::Selector, { QStringLiteral("Proxy"), QStringLiteral("JP 1") },
                  QStringLiteral("JP 1")),
        makeGroup(QStringLiteral("Hidden"), GroupType::Selector, { QStringLiteral("SG 1") }, QStringLiteral("SG 1"),
                  true),
        makeGroup(QStringLiteral("Proxy"), GroupType::Selector, { QStringLiteral("HK 1"), QStringLiteral("US 1") },
                  QStringLiteral("HK 1")),
    };
    OrderedMap<QString, QString> picks { { QStringLiteral("Proxy"), QStringLiteral("US 1") } };
    // For a selector the stored pick US 1 wins over the group's own HK 1; with no pick the group's
    // choice is used.
    EXPECT_EQ(currentNodeName(groups, picks, Mode::rule), QStringLiteral("US 1"));
    EXPECT_EQ(currentNodeName(groups, {}, Mode::rule), QStringLiteral("HK 1"));
    // The only pick belongs to Proxy, so the GLOBAL group shows its own choice.
    EXPECT_EQ(currentNodeName(groups, picks, Mode::global), QStringLiteral("JP 1"));
    EXPECT_EQ(currentNodeName({}, picks, Mode::rule), QString());

    // Global mode without a GLOBAL group, and other modes with only hidden or
    // GLOBAL groups, take the first group.
    EXPECT_EQ(currentNodeName(groups.mid(1), picks, Mode::global), QStringLiteral("SG 1"));
    // The first two groups are GLOBAL and the hidden one, so neither qualifies in rule mode and
    // GLOBAL is taken for being first.
    EXPECT_EQ(currentNodeName(groups.mid(0, 2), picks, Mode::rule), QStringLiteral("JP 1"));

    // A URL-test group shows the core's choice; without one, the stored pick.
    const QList<Group> auto_ { makeGroup(QStringLiteral("Auto"), GroupType::URLTest,
                                         { QStringLiteral("A"), QStringLiteral("B") }, QStringLiteral("B")) };
    OrderedMap<QString, QString> pickA { { QStringLiteral("Auto"), QStringLiteral("A") } };
    EXPECT_EQ(currentNodeName(auto_, pickA, Mode::rule), QStringLiteral("B"));
    const QList<Group> autoIdle { makeGroup(QStringLiteral("Auto"), GroupType::URLTest,
                                            { QStringLiteral("A"), QStringLiteral("B") }, QString()) };
    EXPECT_EQ(currentNodeName(autoIdle, pickA, Mode::rule), QStringLiteral("A"));
    // A smart group whose current node is none of its members falls back too.
    const QList<Group> smart { makeGroup(QStringLiteral("Smart"), GroupType::Smart, { QStringLiteral("A") },
                                         QStringLiteral("gone")) };
    OrderedMap<QString, QString> smartPick { { QStringLiteral("Smart"), QStringLiteral("A") } };
    EXPECT_EQ(currentNodeName(smart, smartPick, Mode::rule), QString());
}

TEST_F(LiveHome, StatusFollowsWhatAConnectedCoreReports)
{
    // The line does not come from the holders, so it is handed over as a source of its own.
    auto nodeLine = reactive::Source<std::optional<NodeLine>>::make(std::nullopt);
    LiveHomeStatus live(*holders, nodeLine);
    int changes = 0;
    QObject::connect(&live, &LiveHomeStatus::statusChanged, [&] { ++changes; });
    EXPECT_EQ(live.status().label, QStringLiteral("Disconnected"));

    setGroups({ test::makeGroup(QStringLiteral("Proxy"), GroupType::Selector,
                                { QStringLiteral("日本 01"), QStringLiteral("香港 02") }, QStringLiteral("日本 01")) });
    // From here the stored pick overrides the group's choice, so the label must name the region of
    // the second node.
    select(QStringLiteral("Proxy"), QStringLiteral("香港 02"));
    setRunTime(65000);
    addTraffic(2048, 3 * 1024 * 1024);
    const auto connected = live.status();
    EXPECT_TRUE(connected.connected);
    EXPECT_EQ(connected.label, nodeRegionLabel(QStringLiteral("香港 02")));
    EXPECT_EQ(connected.runTime, QStringLiteral("00:01:05"));
    EXPECT_EQ(connected.upSpeed, QStringLiteral("2 KB/s"));
    EXPECT_EQ(connected.downSpeed, QStringLiteral("3 MB/s"));
    // The same name can be had as a source without a LiveHomeStatus; it holds the full node name,
    // not the region label.
    EXPECT_EQ(LiveHomeStatus::currentNodeName(*holders)->get(), QStringLiteral("香港 02"));

    // Only the first field of the line shows in the label.
    nodeLine->set(NodeLine { QStringLiteral("Line B"), QStringLiteral("b.example") });
    EXPECT_EQ(live.status().label, connected.label + QStringLiteral(" · Line B"));

    setMode(Mode::direct);
    EXPECT_TRUE(live.status().direct);
    EXPECT_EQ(live.status().label, QStringLiteral("Direct · not proxied"));
    EXPECT_GT(changes, 0);

    // Direct mode is still set, but losing the run time wins and the label says disconnected.
    setRunTime(std::nullopt);
    EXPECT_EQ(live.status().label, QStringLiteral("Disconnected"));
    EXPECT_EQ(live.status().runTime, QString());
}

TEST_F(LiveHome, TheLabelFollowsTheInterfaceLanguage)
{
    // Set outright, since the language is shared and an earlier test may have left another one.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    LiveHomeStatus live(*holders);
    setRunTime(65000);
    setMode(Mode::direct);
    EXPECT_EQ(live.status().label, QStringLiteral("Direct · not proxied"));
    int changes = 0;
    QObject::connect(&live, &LiveHomeStatus::statusChanged, [&] { ++changes; });
    // Nothing in the core changes here; the new language alone must rebuild the label, and with a
    // single signal.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    EXPECT_EQ(live.status().label, QStringLiteral("直连 · 不走代理"));
    EXPECT_EQ(changes, 1);
    // Also leaves English behind for the tests that run after this one.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    EXPECT_EQ(live.status().label, QStringLiteral("Direct · not proxied"));
    EXPECT_EQ(live.status().runTime, QStringLiteral("00:01:05"));
}

// Each part of the status is told only when it changed, so that a binding on
// one part does not run again for another's change; while unseen nothing is
// told, and seen again, each part that changed meanwhile is told once.
TEST_F(LiveHome, EachPartIsToldOnlyWhenItChanged)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    LiveHomeStatus live(*holders);
    // The first state is set before the signals are connected, so none of it ends up in the list.
    setGroups({ test::makeGroup(QStringLiteral("Proxy"), GroupType::Selector,
                                { QStringLiteral("日本 01"), QStringLiteral("香港 02") }, QStringLiteral("日本 01")) });
    setRunTime(65000);
    addTraffic(2048, 4096);
    QStringList told;
    QObject::connect(&live, &LiveHomeStatus::headlineChanged, [&] { told << QStringLiteral("headline"); });
    QObject::connect(&live, &LiveHomeStatus::runTimeChanged, [&] { told << QStringLiteral("runTime"); });
    QObject::connect(&live, &LiveHomeStatus::speedsChanged, [&] { told << QStringLiteral("speeds"); });
    // Hands back what was told so far and empties the list, so each check sees only the steps
    // since the last one.
    const auto take = [&told] { return std::exchange(told, {}); };

    setRunTime(66000);
    addTraffic(2048, 4096);
    EXPECT_EQ(take(), QStringList { QStringLiteral("runTime") }) << "the same speeds again";
    EXPECT_EQ(live.runTime(), QStringLiteral("00:01:06"));
    // Only the upload changes, from 2048 to 0, and that is enough for the pair to be told.
    addTraffic(0, 4096);
    EXPECT_EQ(take(), QStringList { QStringLiteral("speeds") });
    EXPECT_EQ(live.upSpeed(), QStringLiteral("0 B/s"));
    select(QStringLiteral("Proxy"), QStringLiteral("香港 02"));
    EXPECT_EQ(take(), QStringList { QStringLiteral("headline") });
    EXPECT_EQ(live.label(), nodeRegionLabel(QStringLiteral("香港 02")));

    live.setSeen(false);
    // Two run times pass unseen, yet only the last is shown later, and it is told once.
    setRunTime(67000);
    setRunTime(68000);
    addTraffic(1024, 4096);
    EXPECT_EQ(take(), QStringList {});
    EXPECT_EQ(live.runTime(), QStringLiteral("00:01:06")) << "an unseen home keeps what it last showed";
    // The headline did not change meanwhile, so it is left out; the other two come in this fixed
    // order.
    live.setSeen(true);
    EXPECT_EQ(take(), (QStringList { QStringLiteral("runTime"), QStringLiteral("speeds") }));
    EXPECT_EQ(live.runTime(), QStringLiteral("00:01:08"));

    // The end of the connection changes the label and empties the run time. The speeds are not
    // told, since the last sample is still there.
    setRunTime(std::nullopt);
    EXPECT_EQ(take(), (QStringList { QStringLiteral("headline"), QStringLiteral("runTime") }));
    EXPECT_FALSE(live.connected());
    EXPECT_EQ(live.runTime(), QString());
}
