/*
 * Checks the layout, ranking, sectioning, styling and delay logic of the proxies views without
 * opening a window. The layout, section, masking and band tests call plain functions with fixed
 * inputs, while the ranking and delay tests drive coroutines. Those coroutines wait on Completer
 * gates that the test opens itself, and on a ManualScheduler where time matters, so a state
 * halfway through can be checked before the next step. FakeDelays builds on the quiet dependencies
 * of the fixture header and records what DelayTester asks for and stores. A gated task is awaited
 * only once its gate is open, because the waiting test is also the one that opens it.
 */
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "ui/zuvi_brand.h"
#include "views/proxies/delay_band.h"
#include "views/proxies/delay_testing.h"
#include "views/proxies/node_line_style.h"
#include "views/proxies/node_sections.h"
#include "views/proxies/proxies_list_layout.h"
#include "views/proxies/proxy_card_metrics.h"
#include "views/proxies/smart_ranking.h"
#include "views/proxies_actions_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// The fields are filled by position, so their order matters. With these numbers a shrink card is
// 84 high and a list header 66.
const TextHeights kText { 16, 16, 20, 22 }; // label small, body small, body medium, title medium

Proxy node(const QString& name, const QString& type = QStringLiteral("Shadowsocks"))
{
    return Proxy { name, type, std::nullopt };
}

Group group(const QString& name, int nodes)
{
    Group g;
    g.name = name;
    for (int i = 0; i < nodes; ++i)
        g.all.append(node(name + QString::number(i)));
    return g;
}

TEST(ProxiesLayout, CardHeightsAndLocateOffsets)
{
    // 84 in all. The three card types differ from it only by whole text lines: expand adds a 16
    // line and a gap of 6 for 106, min drops one 20 line for 64.
    const double base = 2 * 20 + 16 + 16 + 8 + 4;
    EXPECT_EQ(proxyCardHeight(ProxyCardType::expand, kText), base + 16 + 6);
    EXPECT_EQ(proxyCardHeight(ProxyCardType::shrink, kText), base);
    EXPECT_EQ(proxyCardHeight(ProxyCardType::min, kText), base - 20);
    EXPECT_EQ(listHeaderHeight(kText), 22 + 20 + 4 + 20);

    QStringList names;
    for (int i = 0; i < 9; ++i)
        names.append(QString::number(i));
    // Rows repeat every card + 8 and the offset stops 8 short of the row, so row 2 gives 2 * 108 -
    // 8 = 208 and row 0 gives -8.
    const double card = 100;
    // Index 7 of 3 columns: row 2.
    EXPECT_EQ(scrollToSelectedOffset(names, QStringLiteral("7"), 3, card), 2 * card + 8);
    EXPECT_EQ(scrollToSelectedOffset(names, QStringLiteral("1"), 3, card), -8);
    // Not shown (filtered out): the first row.
    EXPECT_EQ(scrollToSelectedOffset(names, QStringLiteral("gone"), 3, card), -8);
}

TEST(ProxiesLayout, ItemsHeightsAndHeaderOffsets)
{
    using Kind = ProxiesListItem::Kind;
    // The layout asks this callback which nodes of a group to show; here nothing is filtered or
    // reordered.
    const auto all = [](const Group& g) { return g.all; };
    const double header = listHeaderHeight(kText);
    const double card = 100;

    const auto collapsed = buildProxiesListLayout({ group(QStringLiteral("A"), 4) }, {}, 3, all, header, card);
    ASSERT_EQ(collapsed.items.size(), 2);
    EXPECT_EQ(collapsed.items[0].kind, Kind::header);
    EXPECT_EQ(collapsed.items[1].kind, Kind::gap);
    EXPECT_EQ(collapsed.headerOffsets, QList<double> { 0 });
    // A folded group has no entry at all, rather than an entry with an empty list.
    EXPECT_TRUE(collapsed.shownNodes.isEmpty());

    OrderedSet<QString> open;
    open.insert(QStringLiteral("A"));
    // Seven nodes in three columns make rows of 3, 3 and 1, and each row brings its own gap. A
    // takes 2 + 6 items and folded B another 2.
    const auto seven = buildProxiesListLayout({ group(QStringLiteral("A"), 7), group(QStringLiteral("B"), 2) }, open, 3,
                                              all, header, card);
    QList<Kind> kinds;
    for (const auto& item : seven.items)
        kinds.append(item.kind);
    EXPECT_EQ(kinds,
              (QList<Kind> { Kind::header, Kind::gap, Kind::row, Kind::gap, Kind::row, Kind::gap, Kind::row, Kind::gap,
                             Kind::header, Kind::gap }));
    EXPECT_EQ(seven.items[6].nodes.size(), 1); // the short last row; the view fills it with empty cells
    // B starts below A's header, the gap under it, and three rows with a gap of 8 each: 66 + 8 +
    // 300 + 24 = 398.
    EXPECT_EQ(seven.headerOffsets, (QList<double> { 0, header + 8 + 3 * card + 3 * 8 }));
    EXPECT_EQ(seven.heights[0], header);
    EXPECT_EQ(seven.heights[2], card);
    EXPECT_EQ(seven.shownNodes.value(QStringLiteral("A")).size(), 7);
    EXPECT_FALSE(seven.shownNodes.contains(QStringLiteral("B")));
}

// The push begins when the next header is closer than one header height plus the gap of 8, and
// grows with the scroll until that header takes over. With 900 next, it begins at 826, so a scroll
// of 850 gives 24. The last header has no successor and is never pushed.
TEST(ProxiesLayout, PinnedHeaderIsPushedByTheNextHeader)
{
    const double header = 66;
    const QList<double> offsets { 0, 500, 900 };
    struct Case {
        double scroll;
        double push;
        int index;
    };
    const Case cases[] = {
        { 0, 0, 0 },   { 425, 0, 0 }, // start of the push: 500 - 66 - 8 = 426
        { 427, 1, 0 }, { 499, 73, 0 }, { 500, 0, 1 }, { 850, 24, 1 }, { 1200, 0, 2 },
    };
    for (const Case& c : cases) {
        const auto state = pinnedHeader(offsets, c.scroll, header);
        EXPECT_DOUBLE_EQ(state.offset, c.push) << c.scroll;
        EXPECT_EQ(state.currentIndex, c.index) << c.scroll;
    }
    // With no headers there is nothing to pin, and the index says so with -1.
    EXPECT_EQ(pinnedHeader({}, 10, header).currentIndex, -1);
}

TEST(SmartRanking, ParseListKeepsOnlyWellFormedEntries)
{
    // Three of the five entries are dropped one by one: a numeric name, a text weight and a bare
    // number. The good entries around them survive in their order.
    const Json raw = Json::parse(R"({"weights":[{"Name":"HK 01","Weight":1.6},{"Name":5,"Weight":2},
        {"Name":"JP","Weight":"x"},7,{"Name":"US","Weight":3}]})");
    const auto list = SmartWeight::parseList(raw);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (SmartWeight { QStringLiteral("HK 01"), 1.6 }));
    EXPECT_EQ(list[1].name, QStringLiteral("US"));
    // A missing reply, weights that are not an array, and a reply that is not an object all end as
    // an empty list instead of an error.
    EXPECT_TRUE(SmartWeight::parseList(std::nullopt).isEmpty());
    EXPECT_TRUE(SmartWeight::parseList(Json::parse(R"({"weights":{}})")).isEmpty());
    EXPECT_TRUE(SmartWeight::parseList(Json::parse("[1]")).isEmpty());
    EXPECT_EQ((SmartRank { 1, 1.6 }).text(), QStringLiteral("#1 · 2"));
    // A half is rounded away from zero: 2.5 reads 3, where rounding to even would read 2.
    EXPECT_EQ((SmartRank { 2, 2.5 }).text(), QStringLiteral("#2 · 3"));
    // A core's out-of-range weight is capped, not an overflowing conversion.
    const auto huge = SmartWeight::parseList(Json::parse(R"({"weights":[{"Name":"a","Weight":1e300},
        {"Name":"b","Weight":-1e300}]})"));
    ASSERT_EQ(huge.size(), 2);
    EXPECT_EQ((SmartRank { 1, huge[0].weight }).text(), QStringLiteral("#1 · 1000000000000000"));
    EXPECT_EQ((SmartRank { 2, huge[1].weight }).text(), QStringLiteral("#2 · -1000000000000000"));
}

// The gate keeps the first fetch unfinished while the second ask arrives, which is the only moment
// at which sharing one request can be seen.
TEST(SmartRanking, OneFetchPerGroupAMinuteSharedByConcurrentAsks)
{
    ManualScheduler clock;
    SmartRanking ranking(&clock);
    int fetches = 0;
    QStringList logs;
    auto reply = Completer<bool>::create();
    SmartRanking::Fetch fetch = [&](QString) -> QCoro::Task<std::optional<Json>> {
        ++fetches;
        // The local copy ties this call to the gate that was current when it began, since the test
        // puts a new one into reply later.
        auto gate = reply;
        co_await gate->future();
        // A name listed twice keeps its first place.
        co_return Json::parse(
            R"({"weights":[{"Name":"a","Weight":1.6},{"Name":"b","Weight":0.4},{"Name":"a","Weight":9}]})");
    };
    const SmartRanking::Log log = [&](const QString& line) { logs.append(line); };
    auto first = ranking.ensureFresh(QStringLiteral("Smart"), fetch, log);
    auto second = ranking.ensureFresh(QStringLiteral("Smart"), fetch, log);
    EXPECT_EQ(fetches, 1);
    reply->complete(true);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(ranking.of(QStringLiteral("Smart"), QStringLiteral("b")), (SmartRank { 2, 0.4 }));
    // The later weight of 9 for the same name is ignored, so a stays first with 1.6 and b is
    // second, not third.
    EXPECT_EQ(ranking.of(QStringLiteral("Smart"), QStringLiteral("a")), (SmartRank { 1, 1.6 }));
    EXPECT_EQ(ranking.of(QStringLiteral("Smart"), QStringLiteral("c")), std::nullopt);
    // The logged count is that of the parsed entries, 3, although only two different names are
    // ranked.
    EXPECT_EQ(logs, QStringList { QStringLiteral("[smart] 排名 Smart: 3 个节点") });

    clock.advance(std::chrono::seconds(30));
    await(ranking.ensureFresh(QStringLiteral("Smart"), fetch, log));
    EXPECT_EQ(fetches, 1);
    // 30 + 31 = 61 seconds since the first fetch, just past the minute for which a ranking counts
    // as fresh.
    clock.advance(std::chrono::seconds(31));
    reply = Completer<bool>::create();
    // The gate is opened before the ask, because no later line could open it while the await below
    // is waiting.
    reply->complete(true);
    await(ranking.ensureFresh(QStringLiteral("Smart"), fetch, log));
    EXPECT_EQ(fetches, 2);

    SmartRanking::Fetch failing = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    // Another group name is used because the minute counts per group: Smart has just been fetched
    // and would not be asked again.
    await(ranking.ensureFresh(QStringLiteral("Other"), failing, log));
    EXPECT_EQ(logs.last(), QStringLiteral("[smart] 排名 Other: 请求失败"));
}

TEST(NodeSections, SectionsInOrderAndFavouritesFirst)
{
    const QList<Proxy> nodes { node(QStringLiteral("DIRECT"), QStringLiteral("Direct")),
                               node(QStringLiteral("Auto"), QStringLiteral("URLTest")),
                               node(QStringLiteral("🇯🇵 Tokyo 01")),
                               node(QStringLiteral("日本 02")),
                               node(QStringLiteral("🇭🇰 Hong Kong")),
                               node(QStringLiteral("Backup")) };
    // Groups come first, with DIRECT among them, then the countries, then the rest. A country is
    // recognised from a flag or from its name in Chinese, so both Japanese nodes share one
    // section.
    auto sections = sectionNodes(nodes, {});
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].kind, NodeSectionKind::groups);
    EXPECT_EQ(sections[0].nodes.size(), 2);
    EXPECT_EQ(sections[1].countryCode, QStringLiteral("JP"));
    EXPECT_EQ(sections[1].nodes[1].name, QStringLiteral("日本 02"));
    EXPECT_EQ(sections[2].countryCode, QStringLiteral("HK"));
    EXPECT_EQ(sections[3].kind, NodeSectionKind::other);

    // Backup moves rather than being copied. It was the only node in the other section, which
    // disappears, so the count stays at four and HK becomes the last.
    sections = sectionNodes(nodes, { QStringLiteral("Backup") });
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].kind, NodeSectionKind::favorites);
    EXPECT_EQ(sections.last().countryCode, QStringLiteral("HK"));

    EXPECT_EQ(stripLeadingFlag(QStringLiteral("🇯🇵  Tokyo")), QStringLiteral("Tokyo"));
    // One regional indicator followed by a letter is not a flag, so nothing is cut, not even the
    // space.
    EXPECT_EQ(stripLeadingFlag(QStringLiteral("🇯x Tokyo")), QStringLiteral("🇯x Tokyo"));
    // The type is matched whatever its case: this one is lower case, while Auto above has URLTest.
    EXPECT_TRUE(isGroupMember(node(QStringLiteral("x"), QStringLiteral("smart"))));
    EXPECT_FALSE(isGroupMember(node(QStringLiteral("x"), QStringLiteral("vless"))));
}

// Addresses keep their first part, and names with a dot keep the first letter and the last label.
// A name without a dot keeps only its first letter. In .hidden the dot is itself the first
// character, so it is masked like a single word.
TEST(NodeLineStyle, HostMasking)
{
    const std::pair<const char*, const char*> cases[] = {
        { "203.0.113.7", "203.***" }, { "2001:db8::1", "2001:***" }, { "entry.example.net", "e***.net" },
        { "localhost", "l***" },      { "8.8.4.4", "8.***" },        { "a.b", "a***.b" },
        { "gateway", "g***" },        { ".hidden", ".***" },
    };
    for (const auto& [host, masked] : cases)
        EXPECT_EQ(maskNodeLineHost(QString::fromUtf8(host)), QString::fromUtf8(masked)) << host;
}

TEST(NodeLineStyle, AccentReachesContrastOnPlainAndTintedBackgrounds)
{
    const Argb brands[] = { 0xFFFFD54Fu, 0xFF29C9F2u, 0xFF1B2140u, 0xFF7C6CF0u };
    const std::pair<Argb, bool> backgrounds[]
        = { { 0xFFFFFFFFu, false }, { 0xFFF2F2F7u, false }, { 0xFF000000u, true }, { 0xFF1C1C1Eu, true } };
    for (Argb brand : brands) {
        for (const auto& [background, dark] : backgrounds) {
            const Argb plain = nodeLineAccentFor(brand, background, dark);
            EXPECT_GE(ZuviBrand::contrast(plain, background), 4.5) << std::hex << brand << " on " << background;
            const Argb tinted = nodeLineAccentFor(brand, background, dark, 0.1);
            // The tint is mixed from the accent itself, so the contrast is measured against the
            // background that this very accent produces, not against the plain one.
            EXPECT_GE(ZuviBrand::contrast(tinted, nodeLineTintedBackground(tinted, background, 0.1)), 4.5)
                << std::hex << brand << " on " << background;
        }
    }
    // No brand colour anywhere: the theme's primary colour as it is.
    ZuviBrand::setUserColor(std::nullopt);
    ZuviBrand::overrideBuildColorForTesting(QString());
    EXPECT_EQ(nodeLineAccent(0xFF123456u, 0xFFFFFFFFu, false, 0.1), 0xFF123456u);
    // The override is set through a static function and would otherwise stay in force for tests
    // that run later in the same process.
    ZuviBrand::overrideBuildColorForTesting(std::nullopt);
}

TEST(DelayBands, BothLooks)
{
    struct Case {
        std::optional<int> shown;
        DelayBand classic;
        DelayBand aurora;
        const char* text;
    };
    // Values of 0 and below are marks, not times: 0 is a running test and -1 a failed one. The
    // looks part at 300, where aurora already turns fair while classic stays good up to 599.
    const Case cases[] = {
        { std::nullopt, DelayBand::untested, DelayBand::untested, "" },
        { 0, DelayBand::testing, DelayBand::testing, "" },
        { -1, DelayBand::timeout, DelayBand::timeout, "Timeout" },
        { 1, DelayBand::good, DelayBand::good, "1 ms" },
        { 299, DelayBand::good, DelayBand::good, "299 ms" },
        { 300, DelayBand::good, DelayBand::fair, "300 ms" },
        { 599, DelayBand::good, DelayBand::fair, "599 ms" },
        { 600, DelayBand::fair, DelayBand::fair, "600 ms" },
        { 800, DelayBand::fair, DelayBand::poor, "800 ms" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classicDelayBand(c.shown), c.classic) << c.text;
        EXPECT_EQ(auroraDelayBand(c.shown), c.aurora) << c.text;
        EXPECT_EQ(delayText(c.shown, QStringLiteral("Timeout")), QString::fromUtf8(c.text));
    }
}

// A core stand-in inside the test: replies when the test says so.
struct FakeDelays {
    // Requests that have been asked but not yet answered; peak keeps the highest value this
    // reached.
    int inFlight = 0;
    int peak = 0;
    QStringList asked;
    QList<int> timeouts;
    // One gate per request in the order asked. Answered gates stay here until releaseAll takes
    // them.
    std::vector<std::shared_ptr<Completer<bool>>> pending;
    // Holds the testing marks and the results alike, in the order in which the tester stored them.
    QList<Delay> stored;
    int sortNums = 0;

    // The callbacks capture this, so the FakeDelays must outlive the tester and its tasks. That is
    // why the tests declare it first.
    DelayTestDeps deps(Scheduler* scheduler = nullptr)
    {
        DelayTestDeps d = quietDelayTests();
        // A name that resolves to nothing stands for a node that cannot be tested, and the batch
        // must skip it.
        d.resolveName = [](const QString& name) { return name == QStringLiteral("Empty") ? QString() : name; };
        d.realTestUrl = [](const std::optional<QString>&) { return QStringLiteral("http://probe.test/"); };
        d.setDelay = [this](const Delay& delay) { stored.append(delay); };
        d.getDelay = [this](QString url, QString name, int timeoutMs) -> QCoro::Task<Delay> {
            asked.append(name);
            timeouts.append(timeoutMs);
            peak = std::max(peak, ++inFlight);
            auto gate = Completer<bool>::create();
            pending.push_back(gate);
            co_await gate->future();
            --inFlight;
            co_return Delay { name, url, 100 };
        };
        d.addSortNum = [this] { ++sortNums; };
        d.scheduler = scheduler;
        return d;
    }
    // Opening a gate can start a waiting request, which appends to pending. The batch is therefore
    // moved out before it is walked, and the loop repeats until no new gate appears.
    void releaseAll()
    {
        while (!pending.empty()) {
            auto batch = std::move(pending);
            pending.clear();
            for (auto& gate : batch)
                gate->complete(true);
        }
    }
};

TEST(DelayTesting, ABatchKeepsAtMost24RequestsAndRaisesTheSortCounterOnce)
{
    FakeDelays core;
    DelayTester tester(core.deps());
    QList<Proxy> nodes;
    for (int i = 0; i < 30; ++i)
        nodes.append(
            node(QStringLiteral("n%1").arg(i), i == 0 ? QStringLiteral("hysteria2") : QStringLiteral("vless")));
    nodes.append(node(QStringLiteral("n3"))); // a repeated name is tested once
    nodes.append(node(QStringLiteral("REJECT"), QStringLiteral("Reject")));
    nodes.append(node(QStringLiteral("Empty")));
    auto batch = tester.delayTest(nodes, std::nullopt);
    // The task runs up to its first wait as soon as it is called, so the 24 slots are already full
    // here and six nodes are waiting.
    EXPECT_EQ(core.inFlight, 24);
    EXPECT_EQ(core.sortNums, 0);
    // The first six to finish take the rest.
    for (int i = 0; i < 6; ++i) {
        // A copy, not a reference: completing the gate can start the next request, whose push_back
        // may move the vector's elements.
        auto gate = core.pending[size_t(i)];
        gate->complete(true);
    }
    EXPECT_EQ(core.inFlight, 24);
    core.releaseAll();
    await(std::move(batch));
    EXPECT_EQ(core.peak, 24);
    // Of the 33 nodes given, the second n3, REJECT and the one that resolves to an empty name are
    // never asked.
    EXPECT_EQ(core.asked.size(), 30);
    // The timeout follows the node's type: n0 is hysteria2 and gets 12 seconds, the vless nodes
    // get 5.
    EXPECT_EQ(core.timeouts[0], 12000);
    EXPECT_EQ(core.timeouts[1], 5000);
    EXPECT_EQ(core.sortNums, 1);
    // Every node shows testing (0) before its result.
    EXPECT_EQ(core.stored.first().value, 0);
    EXPECT_EQ(core.stored.last().value, 100);

    FakeDelays small;
    DelayTester few(small.deps());
    auto three = few.delayTest({ node(QStringLiteral("a")), node(QStringLiteral("b")), node(QStringLiteral("c")) });
    EXPECT_EQ(small.inFlight, 3);
    small.releaseAll();
    await(std::move(three));

    FakeDelays none;
    DelayTester pseudo(none.deps());
    // These two have an ordinary type, so they are skipped by name alone. The sort counter still
    // rises once, even with nothing to ask.
    await(pseudo.delayTest({ node(QStringLiteral("DIRECT")), node(QStringLiteral("REJECT")) }));
    EXPECT_TRUE(none.asked.isEmpty());
    EXPECT_EQ(none.sortNums, 1);
}

TEST(DelayTesting, ATappedTestShowsTestingForAtLeastOneSecond)
{
    ManualScheduler clock;
    FakeDelays core;
    DelayTester tester(core.deps(&clock));
    bool done = false;
    // The lambda is a coroutine that reaches its captures through the closure, so run has to stay
    // alive until the task ends.
    auto run = [&]() -> QCoro::Task<> {
        co_await tester.proxyDelayTest(node(QStringLiteral("HK")), std::nullopt);
        done = true;
    };
    auto task = run();
    ASSERT_EQ(core.stored.size(), 1);
    EXPECT_EQ(core.stored[0].value, 0);
    clock.advance(std::chrono::milliseconds(200));
    core.releaseAll();
    spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    // The answer came after 200 ms but is held back: only the testing mark is stored until the
    // second is over.
    EXPECT_EQ(core.stored.size(), 1);
    // 200 + 799 = 999 ms, the last moment at which the result must still be missing. The spin lets
    // queued continuations run, so a result that came too early would show.
    clock.advance(std::chrono::milliseconds(799));
    spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    clock.advance(std::chrono::milliseconds(1));
    await(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_EQ(core.stored.last().value, 100);
    // A single test leaves the sort counter alone, unlike a batch, which raises it once.
    EXPECT_EQ(core.sortNums, 0);
}

} // namespace
} // namespace kestivo::test
