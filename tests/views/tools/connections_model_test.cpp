/*
 * Runs the connections page's model against a scripted core: a stub returns whatever list the test
 * last stored, and a manual scheduler decides when the next poll happens. Each poll is compared
 * with the rows on show, and connections that have gone move to the recent list kept in the shared
 * state holders. A test therefore sets the answer, advances the scheduler by a second, spins the
 * event loop so the fetch coroutine can finish, and only then looks at rows, signals and recorded
 * ids.
 */
#include "views/tools/connections_model.h"

#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "views/tools/tool_page_deps_fixture.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// A fixed clock, so that ages come out the same on every run; the page gets it through its now
// dependency.
const QDateTime kNow = QDateTime::fromString("2026-01-02T10:00:00Z", Qt::ISODate);

// Start times are given as an age before kNow, so a smaller age means a newer connection and a
// higher row. The host is made from the id, which lets the filter test find "web" by
// "WEB.example".
Connection connection(const QString& id, int ageSeconds, QStringList chains = { "DIRECT" }, const QString& process = {},
                      qint64 download = 100)
{
    Connection c;
    c.id = id;
    c.upload = 10;
    c.download = download;
    c.start = DateTime::fromQDateTime(kNow.addSecs(-ageSeconds));
    c.metadata.network = "tcp";
    c.metadata.host = id + ".example";
    c.metadata.destinationIP = "127.0.0.1";
    c.metadata.destinationPort = "443";
    c.metadata.process = process;
    c.chains = std::move(chains);
    return c;
}

// Holds the scripted answer and a record of each call the page makes. The page's callbacks point
// into this fixture, so a page must not outlive it; the tests keep theirs in local variables.
class ConnectionsPage : public ViewsStateFixture {
protected:
    std::unique_ptr<ConnectionsModel> open()
    {
        ConnectionsDeps deps = quietConnectionsDeps(*holders);
        // Reads the answer at the moment of the poll. No value stands for a poll that got no list,
        // which is different from an empty list, meaning that the core has no connections.
        deps.fetch = [this]() -> QCoro::Task<std::optional<QList<Connection>>> {
            ++polls;
            co_return std::optional<QList<Connection>>(answer);
        };
        // Only notes the id. The connection stays in the answer until the test removes it, so a
        // test can play a core that keeps a connection it was asked to close.
        deps.closeOne = [this](QString id) { closed.append(id); };
        // Empties the answer as the core would, so a poll made afterwards finds no connections.
        deps.closeAll = [this]() -> QCoro::Task<bool> {
            closedAll = true;
            answer = QList<Connection>();
            co_return true;
        };
        deps.confirm = [this](QString, QString text) -> QCoro::Task<bool> {
            confirmText = text;
            co_return true;
        };
        deps.notify = [this](QString text) { notices.append(text); };
        deps.copy = [this](QString text) { clipboard = text; };
        deps.now = [] { return kNow; };
        deps.scheduler = &scheduler;
        return std::make_unique<ConnectionsModel>(deps);
    }

    QStringList ids(const ConnectionsModel& model) const
    {
        QStringList list;
        for (const Connection& c : model.rows())
            list.append(c.id);
        return list;
    }

    // Reads the shared list directly, in the order of recording. The page's Recent segment shows
    // the same list the other way round.
    QStringList recentIds() const
    {
        QStringList list;
        for (const Connection& c : holders->get(requestsProvider).state()->list())
            list.append(c.id);
        return list;
    }

    ManualScheduler scheduler;
    std::optional<QList<Connection>> answer;
    int polls = 0;
    QStringList closed;
    bool closedAll = false;
    QString confirmText;
    QStringList notices;
    QString clipboard;
};

TEST_F(ConnectionsPage, AgesCutOffWholeUnits)
{
    // At most two units are shown and the rest is dropped, not rounded: 3 h 2 min 59 s gives
    // "3h2m".
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = { { 0, "0s" }, { 59, "59s" }, { 61, "1m1s" }, { 3599, "59m59s" }, { 3 * 3600 + 2 * 60 + 59, "3h2m" } };
    for (const auto& c : cases)
        EXPECT_EQ(connectionAge(c.seconds), c.text) << c.seconds;
}

TEST_F(ConnectionsPage, PollsEverySecondDiffsByIdAndRecordsFinishedOnce)
{
    auto page = open();
    // The first poll is made on start, without waiting for the scheduler, hence one poll before
    // any advance.
    page->start();
    spin(5ms);
    EXPECT_TRUE(page->loading()) << "no answer yet";
    EXPECT_EQ(polls, 1);

    // Chains are listed with the node first and shown reversed, so { "node-a", "Proxy" } becomes
    // "Proxy → node-a". The age of "old" is 3 h 2 min 5 s, which is cut to "3h2m".
    answer = QList<Connection> { connection("old", 3600 * 3 + 125, { "node-a", "Proxy" }), connection("new", 59) };
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(ids(*page), (QStringList { "new", "old" })) << "newest first";
    EXPECT_EQ(page->data(page->index(1), ConnectionsModel::ChainRole), "Proxy → node-a");
    EXPECT_EQ(page->data(page->index(1), ConnectionsModel::AgeRole), "3h2m");
    EXPECT_EQ(page->data(page->index(0), ConnectionsModel::AgeRole), "59s");
    EXPECT_EQ(page->data(page->index(0), ConnectionsModel::DownloadRole), "100 B");
    EXPECT_EQ(page->data(page->index(0), ConnectionsModel::KeyRole), "0-new-0");

    // The next poll: "old" grew, "new" is gone, "third" came. Rows are
    // updated, removed and inserted, never reset.
    int resets = 0, inserts = 0, removes = 0, changes = 0;
    // Connected only after the first list has arrived, so the counters see nothing but the step
    // from one poll to the next.
    QObject::connect(page.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(page.get(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(page.get(), &QAbstractItemModel::rowsRemoved, [&] { ++removes; });
    // Signals that name the age role are skipped, because ages change with time alone. What
    // remains is the one update for "old", whose download goes from 100 to 5000.
    QObject::connect(page.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         if (!roles.contains(ConnectionsModel::AgeRole))
                             ++changes;
                     });
    answer = QList<Connection> { connection("old", 3600 * 3 + 125, { "node-a", "Proxy" }, {}, 5000),
                                 connection("third", 1) };
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_EQ(ids(*page), (QStringList { "third", "old" }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(removes, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(recentIds(), QStringList { "new" });
    // A finished connection is missing from the new answer, so its last known figures have to come
    // from the rows of the poll before.
    EXPECT_EQ(holders->get(requestsProvider).state()->last().download, 100) << "as the poll before saw it";

    scheduler.advance(1s);
    spin(5ms);
    EXPECT_EQ(recentIds(), QStringList { "new" }) << "recorded once";

    // A failed poll changes nothing.
    answer.reset();
    // Were a missing answer taken for an empty one, both connections would be recorded as finished
    // here.
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_EQ(ids(*page), (QStringList { "third", "old" }));

    // The core stopped: everything ends up in Recent, in the order the core
    // listed it, shown last recorded first.
    answer = QList<Connection>();
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_TRUE(page->empty());
    // The core listed "old" before "third", so they were recorded after "new" in that order;
    // reversed for display this gives third, old, new.
    page->setSegment(1);
    EXPECT_EQ(ids(*page), (QStringList { "third", "old", "new" }));
    page->closeRow(0);
    EXPECT_TRUE(closed.isEmpty()) << "recent rows do not close";
}

TEST_F(ConnectionsPage, ASwipeHidesAtOnceAndIsRecordedOnlyWhenTheCoreDropsItNext)
{
    auto page = open();
    answer = QList<Connection> { connection("a/1", 5), connection("b", 6) };
    page->start();
    spin(5ms);
    // The row goes before any poll has run. The id holds a slash to show that it is passed on
    // unchanged.
    page->closeRow(0);
    EXPECT_EQ(closed, QStringList { "a/1" });
    EXPECT_EQ(ids(*page), QStringList { "b" });

    // Dropped by the next poll: recorded.
    answer = QList<Connection> { connection("b", 7) };
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_EQ(recentIds(), QStringList { "a/1" });

    // Kept by the core: stays hidden, and when it finally goes it is not
    // recorded.
    page->closeRow(0);
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_TRUE(ids(*page).isEmpty());
    // "b" outlived a poll after its swipe, so its disappearance now no longer counts as the result
    // of that swipe, and the recent list stays as it was.
    answer = QList<Connection>();
    scheduler.advance(1s);
    spin(5ms);
    EXPECT_EQ(recentIds(), QStringList { "a/1" });
}

TEST_F(ConnectionsPage, FiltersByHostProcessOrAnyChainName)
{
    auto page = open();
    answer = QList<Connection> { connection("web", 1, { "hk-01", "Auto", "Proxy" }, "firefox"),
                                 connection("mail", 2, { "DIRECT" }, "Thunderbird") };
    page->start();
    spin(5ms);
    const struct {
        const char* filter;
        QStringList ids;
    } cases[] = {
        { "  WEB.example ", { "web" } }, { "thunder", { "mail" } },       { "auto", { "web" } },
        { "HK-01", { "web" } },          { "tcp://", { "web", "mail" } }, { "nothing", {} },
    };
    for (const auto& c : cases) {
        page->setFilter(c.filter);
        EXPECT_EQ(ids(*page), c.ids) << c.filter;
    }
    EXPECT_EQ(page->filter(), "nothing");
    EXPECT_TRUE(page->empty());
    // The last filter hid every row, so it is cleared first; row 1 is then "mail", the older of
    // the two.
    page->setFilter("");
    page->copyProcess(1);
    EXPECT_EQ(clipboard, "Thunderbird");
    EXPECT_EQ(notices, QStringList { "Package name copied: Thunderbird" });
}

TEST_F(ConnectionsPage, RepeatedIdsKeepTheRowsInStepWithTheList)
{
    // The recent list takes a finished connection from this page and from the
    // core's request events, so one id can be listed twice; a core may also
    // repeat one. The rows follow the list without losing step.
    auto page = open();
    answer = QList<Connection> { connection("a", 5), connection("b", 9) };
    page->start();
    spin(5ms);
    // The rows run on from one step to the next, so the order of the steps matters. The second has
    // ages 9, 5 and 12 and sorts to a, b, b; the last grows one "b" into three.
    const struct {
        QList<Connection> live;
        QStringList ids;
    } polls[] = {
        { { connection("a", 5), connection("a", 8), connection("b", 9) }, { "a", "a", "b" } },
        { { connection("b", 9), connection("a", 5), connection("b", 12) }, { "a", "b", "b" } },
        { { connection("b", 9) }, { "b" } },
        { { connection("b", 1), connection("b", 2), connection("b", 3) }, { "b", "b", "b" } },
    };
    for (const auto& poll : polls) {
        answer = poll.live;
        scheduler.advance(1s);
        spin(5ms);
        EXPECT_EQ(ids(*page), poll.ids);
        EXPECT_EQ(page->rowCount(), poll.ids.size());
    }

    page->setSegment(1);
    auto& recent = holders->get(requestsProvider);
    // The polls above may have recorded connections that went away, so the list is emptied to
    // start from a known state. Rows of this segment follow each add at once, without a poll.
    recent.clear();
    recent.add(connection("x", 30));
    recent.add(connection("y", 20));
    EXPECT_EQ(ids(*page), (QStringList { "y", "x" }));
    recent.add(connection("y", 20));
    EXPECT_EQ(ids(*page), (QStringList { "y", "y", "x" }));
}

TEST_F(ConnectionsPage, CloseAllAsksFirstThenPollsAtOnce)
{
    auto page = open();
    answer = QList<Connection> { connection("a", 1) };
    page->start();
    spin(5ms);
    // The scheduler is not advanced after this, so the one extra poll can only come from closing.
    // It reads the list that the closeAll stub has just emptied.
    const int before = polls;
    page->closeAllConnections();
    spin(5ms);
    EXPECT_EQ(confirmText, "Make sure to reset");
    EXPECT_TRUE(closedAll);
    EXPECT_EQ(polls, before + 1);
    EXPECT_TRUE(page->empty());
}

} // namespace
