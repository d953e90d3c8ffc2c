/*
 * Exercises the logs page's model on top of the shared log holder: lines are added there, and the
 * model gathers them into delayed redraws, filters them and turns them into row changes. shown()
 * lists the lines oldest first while the rows run newest first, so many checks read the same data
 * from opposite ends. Scroll positions and measured heights live in maps owned by the fixture,
 * which is how they outlast a page. Redraws and measuring need the event loop, so tests wait for a
 * visible result before checking it.
 */
#include "views/tools/logs_model.h"
#include "views/tools/tool_page_deps_fixture.h"
#include "views/tools/tool_pages.h"

#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

Log line(LogLevel level, const QString& payload)
{
    Log log;
    log.logLevel = level;
    log.payload = payload;
    return log;
}

// Puts a page on top of recording stubs. The tests close and reopen pages within one fixture, so
// whatever has to survive a page is a member here.
class LogsPage : public ViewsStateFixture {
protected:
    // Changes just the log level of the core's config and keeps its other values. Most tests
    // choose debug so that the level hides none of their lines.
    void setCoreLevel(LogLevel level)
    {
        holders->get(patchClashConfigProvider).updateState([level](const ClashConfig& current) {
            return current.copyWith([level](ClashConfig& c) { c.logLevel = level; });
        });
    }

    std::unique_ptr<LogsModel> open()
    {
        LogsDeps deps = quietLogsDeps(*holders);
        // Each page opened by a test gets the same two maps, so a later page finds the offset and
        // the heights an earlier one stored.
        deps.lists.emplace(positions, extents);
        deps.mobileDelay = 0ms;
        deps.rowHeight = [this](const QString& payload, double width) {
            measuredPayloads.append(payload);
            return payload.size() + width / 100;
        };
        deps.exportLogs = [this]() -> QCoro::Task<bool> {
            ++exports;
            co_return bool(exportAnswer);
        };
        deps.showMessage = [this](QString title, QString text) { messages.append(title + ": " + text); };
        return std::make_unique<LogsModel>(deps);
    }

    // Oldest first, the reverse of the row order.
    static QStringList payloads(const LogsModel& model)
    {
        QStringList list;
        for (const Log& log : model.shown())
            list.append(log.payload);
        return list;
    }

    Logs& logs() { return holders->get(logsProvider); }

    ListMemory::Positions positions;
    ListMemory::Extents extents;
    QStringList measuredPayloads;
    int exports = 0;
    bool exportAnswer = true;
    QStringList messages;
};

TEST_F(LogsPage, ABurstOfLinesGivesOneRedrawWithAllOfThem)
{
    setCoreLevel(LogLevel::debug);
    auto page = open();
    EXPECT_TRUE(page->empty());
    int resets = 0;
    QObject::connect(page.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Ten bursts of ten lines, with the event loop turning in between, so a model that redrew on
    // each turn would already have counted several redraws below.
    for (int burst = 0; burst < 10; ++burst) {
        for (int i = 0; i < 10; ++i)
            logs().add(line(LogLevel::info, QStringLiteral("line %1").arg(burst * 10 + i)));
        spin(5ms);
    }
    EXPECT_EQ(page->redraws(), 0) << "nothing before the window ends";
    ASSERT_TRUE(waitUntil([&] { return page->redraws() > 0; }));
    EXPECT_EQ(page->rowCount(), 100);
    EXPECT_EQ(page->shown().last().payload, "line 99");
    // Waits on after the first redraw to catch a second one for the same lines.
    spin(400ms);
    EXPECT_EQ(page->redraws(), 1);
    EXPECT_EQ(resets, 0);
}

TEST_F(LogsPage, AFullListDropsTheOldestRowsAndInsertsTheNewOnTop)
{
    setCoreLevel(LogLevel::debug);
    // 500 lines fill the list, so each further line pushes out the oldest.
    for (int i = 0; i < 500; ++i)
        logs().add(line(LogLevel::info, QStringLiteral("old %1").arg(i)));
    auto page = open();
    ASSERT_EQ(page->rowCount(), 500);

    QList<std::pair<int, int>> removed, inserted;
    int resets = 0;
    QObject::connect(page.get(), &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        removed.append({ first, last });
    });
    QObject::connect(page.get(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        inserted.append({ first, last });
    });
    QObject::connect(page.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    for (int i = 0; i < 10; ++i)
        logs().add(line(LogLevel::info, QStringLiteral("new %1").arg(i)));
    ASSERT_TRUE(waitUntil([&] { return page->redraws() > 0; }));
    // The oldest lines are the last rows, so ten dropped lines are rows 490 to 499. These numbers
    // hold only if the removal is signalled before the insertion; the other way round the rows
    // would already have moved down by ten.
    EXPECT_EQ(removed, (QList<std::pair<int, int>> { { 490, 499 } }));
    EXPECT_EQ(inserted, (QList<std::pair<int, int>> { { 0, 9 } }));
    EXPECT_EQ(resets, 0);
    // Both ends of the same list: the first line shown is the last row, so "old 10" appears here
    // and again at row 499.
    EXPECT_EQ(page->shown().first().payload, "old 10");
    EXPECT_EQ(page->data(page->index(0), LogsModel::PayloadRole), "new 9");
    EXPECT_EQ(page->data(page->index(499), LogsModel::PayloadRole), "old 10");
}

TEST_F(LogsPage, FilteredRowsFollowTheListAsItMovesOnAndWhenItIsReplaced)
{
    setCoreLevel(LogLevel::debug);
    // A full list alternating levels; only errors are shown.
    for (int i = 0; i < 500; ++i)
        logs().add(line(i % 2 ? LogLevel::error : LogLevel::info, QStringLiteral("old %1").arg(i)));
    auto page = open();
    page->setKeywords({ "error" });
    ASSERT_EQ(page->rowCount(), 250);
    QList<std::pair<int, int>> removed;
    QObject::connect(page.get(), &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        removed.append({ first, last });
    });

    // Five lines push out old 0-4, of which old 1 and old 3 were shown.
    const int before = page->redraws();
    for (int i = 0; i < 5; ++i)
        logs().add(line(i == 2 ? LogLevel::error : LogLevel::info, QStringLiteral("new %1").arg(i)));
    ASSERT_TRUE(waitUntil([&] { return page->redraws() > before; }));
    EXPECT_EQ(removed, (QList<std::pair<int, int>> { { 248, 249 } }));
    // Two shown lines left and one came, "new 2" being the only error among the five: 250 - 2 + 1
    // = 249.
    EXPECT_EQ(page->rowCount(), 249);
    EXPECT_EQ(page->shown().first().payload, "old 5");
    EXPECT_EQ(page->shown().last().payload, "new 2");
    page->setKeywords({});
    EXPECT_EQ(page->rowCount(), 500) << "the unfiltered list moved on too";
    EXPECT_EQ(page->shown().first().payload, "old 5");

    // A new list (as after a profile change) is read whole.
    logs().setValue(Identity<FixedList<Log>>::make(500));
    logs().add(line(LogLevel::info, "fresh"));
    ASSERT_TRUE(waitUntil([&] { return page->rowCount() == 1; }));
    EXPECT_EQ(page->shown().first().payload, "fresh");
    // And so is a cleared one.
    const int beforeClear = page->redraws();
    logs().clear();
    ASSERT_TRUE(waitUntil([&] { return page->redraws() > beforeClear; }));
    EXPECT_TRUE(page->empty());
}

TEST_F(LogsPage, KeywordsQueryAndTheCoreLevelFilterTogether)
{
    logs().addAll({ line(LogLevel::error, "DNS lookup failed"), line(LogLevel::error, "dial tcp refused"),
                    line(LogLevel::warning, "dns slow"), line(LogLevel::info, "started"),
                    line(LogLevel::app, "app ready"), line(LogLevel::debug, "details") });
    auto page = open();
    // All three filters have to let a line through: keyword "error" with query "dns" leaves out
    // "dns slow", which is a warning. An application line counts as info only against the core
    // level; the query "info" does not find "app ready". Keywords cannot bring back what the level
    // hides, so "warning" and "app" under level error show nothing.
    const struct {
        LogLevel core;
        QStringList keywords;
        QString query;
        QStringList shown;
    } cases[] = {
        { LogLevel::debug,
          {},
          "",
          { "DNS lookup failed", "dial tcp refused", "dns slow", "started", "app ready", "details" } },
        { LogLevel::debug, { "error" }, "", { "DNS lookup failed", "dial tcp refused" } },
        { LogLevel::debug, { "error" }, "dns", { "DNS lookup failed" } },
        // A query equal to a level name matches every line of that level.
        { LogLevel::debug, {}, "info", { "started" } },
        // The application's own lines count as info.
        { LogLevel::info, {}, "", { "DNS lookup failed", "dial tcp refused", "dns slow", "started", "app ready" } },
        { LogLevel::warning, {}, "", { "DNS lookup failed", "dial tcp refused", "dns slow" } },
        { LogLevel::error, { "warning", "app" }, "", {} },
        { LogLevel::silent, {}, "", {} },
    };
    for (const auto& c : cases) {
        // One page serves every row, so each row sets all three filters and none is left over from
        // the row before.
        setCoreLevel(c.core);
        page->setKeywords(c.keywords);
        page->setQuery(c.query);
        EXPECT_EQ(payloads(*page), c.shown) << enumName(c.core).toStdString() << " "
                                            << c.keywords.join(",").toStdString() << " " << c.query.toStdString();
        EXPECT_EQ(page->empty(), c.shown.isEmpty());
    }
}

TEST_F(LogsPage, TheScaffoldCarriesKeywordsAndSearch)
{
    setCoreLevel(LogLevel::debug);
    logs().addAll({ line(LogLevel::error, "boom"), line(LogLevel::info, "fine") });
    auto page = open();
    CommonScaffoldState bar;
    page->setScaffold(&bar);
    page->addKeyword("error");
    // Adding the same keyword again must not list it twice, or the single removal below would
    // leave one behind.
    page->addKeyword("error");
    EXPECT_EQ(bar.keywords(), QStringList { "error" });
    // The keywords are held by the frame; this call passes its current ones to the page, and the
    // rows are compared after it.
    bar.keywordsShown();
    EXPECT_EQ(payloads(*page), QStringList { "boom" });
    bar.removeKeyword("error");
    bar.keywordsShown();
    EXPECT_EQ(payloads(*page), (QStringList { "boom", "fine" }));

    bar.enterSearch();
    bar.setSearchText("fin");
    EXPECT_EQ(payloads(*page), QStringList { "fine" });
}

TEST_F(LogsPage, RowHeightsAreMeasuredAheadInTurnsOfTenThenOnlyLookedUp)
{
    setCoreLevel(LogLevel::debug);
    // Numbers are padded to two digits so that every payload has seven characters and the same
    // height.
    for (int i = 0; i < 25; ++i)
        logs().add(line(LogLevel::info, QStringLiteral("line %1").arg(i, 2, 10, QChar(u'0'))));
    auto page = open();
    EXPECT_TRUE(page->loading()) << "until the rows are measured";
    // Heights depend on the width, so nothing can be measured until it is known. Even then the
    // call returns before the first row is measured.
    page->setTextWidth(400);
    EXPECT_TRUE(measuredPayloads.isEmpty()) << "the first ten wait for a turn of the event loop";
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    ASSERT_EQ(measuredPayloads.size(), 25);
    EXPECT_EQ(measuredPayloads.first(), "line 00");
    // The heights are kept under CacheTag::rules, in a store that holds no more entries than there
    // are lines.
    EXPECT_EQ(extents.value(CacheTag::rules)->maxLength(), 25) << "bounded to the line count";

    EXPECT_EQ(page->data(page->index(0), LogsModel::HeightRole).toDouble(), 11);
    // Still 25 calls after a height was read: the value came from the store and was not measured
    // again.
    EXPECT_EQ(measuredPayloads.size(), 25) << "rows read the measured heights";
    logs().add(line(LogLevel::info, "line 25"));
    ASSERT_TRUE(waitUntil([&] { return page->rowCount() == 26; }));
    // Reading the height of the new top row must add exactly one call, for the new line; the other
    // 25 rows keep their stored heights.
    page->data(page->index(0), LogsModel::HeightRole);
    EXPECT_EQ(measuredPayloads.last(), "line 25") << "a new line is measured as its row appears";
    EXPECT_EQ(measuredPayloads.size(), 26);
}

TEST_F(LogsPage, ThePagesPartsGoIntoItsFrameEachTimeItComesOnScreen)
{
    auto page = open();
    CommonScaffoldState bar;
    page->setScaffold(&bar);
    EXPECT_TRUE(bar.hasSearch());
    // Opens the search so that there is a state to lose: a frame that was set up again shows
    // itself by no longer searching.
    bar.enterSearch();
    ASSERT_TRUE(bar.searching());
    auto& label = holders->get(currentPageLabelProvider);
    label.setValue(PageLabel::xboard);
    EXPECT_TRUE(bar.searching()) << "another page on screen leaves the frame alone";
    label.setValue(PageLabel::logs);
    EXPECT_FALSE(bar.searching()) << "coming back installs a fresh search state";
}

// A label belongs to a whole path segment and covers what lies below it: "/mine/tools/logs" is
// tools despite its ending, and "/logsx" is nothing. A query string is ignored, and "/mine" alone
// has no label.
TEST(PageLabels, FollowTheLocation)
{
    const struct {
        QString location;
        std::optional<PageLabel> label;
    } cases[] = {
        { "/logs", PageLabel::logs },
        { "/mine/tools", PageLabel::tools },
        { "/mine/tools/logs", PageLabel::tools },
        { "/mine/invite", PageLabel::invite },
        { "/plans/purchase?id=3", PageLabel::plans },
        { "/proxies", PageLabel::proxies },
        { "/", PageLabel::xboard },
        { "/mine", std::nullopt },
        { "/logsx", std::nullopt },
        { "/login", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageLabelOf(c.location), c.label) << c.location.toStdString();
}

TEST_F(LogsPage, ReopeningStartsWhereTheListWasLeft)
{
    auto reopen = [&] { return open(); };
    auto page = reopen();
    EXPECT_EQ(page->startOffset(), 0) << "a first visit starts at the newest line";
    EXPECT_TRUE(page->followsNewest());
    // Any offset other than 0 means the reader has left the newest line, so the page stops
    // following it; back at 0 it follows again.
    page->userScrolled(240);
    EXPECT_FALSE(page->followsNewest());
    // The right side runs first, so the new page is built while the old one still exists. The
    // offset therefore has to be stored when the user scrolls, not when the page is destroyed.
    page = reopen();
    EXPECT_EQ(page->startOffset(), 240);
    EXPECT_FALSE(page->followsNewest());
    page->userScrolled(0);
    page = reopen();
    EXPECT_EQ(page->startOffset(), 0) << "left at the newest line, it opens there";
    EXPECT_TRUE(page->followsNewest());
}

TEST_F(LogsPage, ExportTellsOfSuccessOnly)
{
    auto page = open();
    await(page->runExport());
    EXPECT_EQ(messages, QStringList { "Tip: Export Success" });
    // The second export still runs, as the count of two shows, but its false answer adds no
    // message to the first.
    exportAnswer = false;
    await(page->runExport());
    EXPECT_EQ(exports, 2);
    EXPECT_EQ(messages.size(), 1) << "a cancelled save shows nothing";
}

} // namespace
