/*
 * Checks the traffic log from the panel's JSON to the page on screen. The first tests cover the
 * parser and the two text formatters alone; the page tests then feed a model from a queue of
 * prepared answers and look up named items in the loaded view. The model starts its first fetch
 * when it is constructed, so the answers and the gate must be set before it. The view refers to
 * the model and must be taken down first.
 */
#include "common/async/completer.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/subscription_page_model.h"
#include "views/home/traffic_log.h"
#include "views/views_state_fixture.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

TEST(TrafficLog, ListsAndMapsOfListsNewestFirstWithLooseFields)
{
    // Data may be an object whose values are lists; these are merged into one list and sorted
    // newest first, giving times 300, 200 and 100 here. The string among the records and the
    // "note" entry are dropped without failing the rest.
    const Json map = Json::parse(R"({"data": {"2024-05": [{"record_at": 100, "u": "1048576", "d": 5},
                                                         "not a record"],
                                              "note": "skip me",
                                              "2024-06": [{"record_at": 300, "u": "abc", "server_rate": "1.5"},
                                                          {"record_at": 200, "u": 7.9, "d": 2, "server_rate": 2}]}})");
    const auto logs = parseTrafficLog(map);
    ASSERT_EQ(logs.size(), 3);
    EXPECT_EQ(logs[0].recordAt.toSecsSinceEpoch(), 300);
    // Fields are read loosely: "abc" gives 0, 7.9 is cut to 7, the quoted "1048576" is read as a
    // number, and an absent rate is 1.0.
    EXPECT_EQ(logs[0].u, 0);
    EXPECT_DOUBLE_EQ(logs[0].serverRate, 1.5);
    EXPECT_EQ(logs[1].u, 7);
    EXPECT_EQ(logs[2].u, 1048576);
    EXPECT_DOUBLE_EQ(logs[2].serverRate, 1.0);

    // The record without a time sorts last because it counts as 0, so index 0 is the one with time
    // 5, whose unreadable rate falls back to 1.0.
    const auto list = parseTrafficLog(Json::parse(R"({"data": [{"u": 1}, {"record_at": 5, "server_rate": "x"}]})"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].recordAt.toSecsSinceEpoch(), 0); // no time: the epoch
    EXPECT_DOUBLE_EQ(list[0].serverRate, 1.0);
    // Data that is no container, a reply that is no object and a list without records all give an
    // empty result instead of an exception.
    for (const char* odd : { R"({"data": "x"})", R"({"data": null})", R"([1, 2])", R"({"data": [1, "a"]})" })
        EXPECT_TRUE(parseTrafficLog(Json::parse(odd)).isEmpty()) << odd;
    // a hostile time stays a date
    EXPECT_TRUE(
        parseTrafficLog(Json::parse(R"({"data": [{"record_at": 9223372036854775807}]})"))[0].recordAt.isValid());
}

TEST(TrafficLog, ByteAndRateTexts)
{
    struct Case {
        double bytes;
        const char* text;
    };
    // Units step by 1024 and the number keeps three significant digits, as in 5.00, 15.5 and 150.
    // TB is the last unit, so 3 TB times 2048 stays 6144 TB, and a negative count reads as zero.
    for (const auto& c : std::initializer_list<Case> { { 0, "0 B" },
                                                       { -5, "0 B" },
                                                       { 5, "5.00 B" },
                                                       { 150, "150 B" },
                                                       { 1024, "1.00 KB" },
                                                       { 1536, "1.50 KB" },
                                                       { 15.5 * 1024 * 1024, "15.5 MB" },
                                                       { 5368709120.0, "5.00 GB" },
                                                       { 3.0 * 1024 * 1024 * 1024 * 1024 * 2048, "6144 TB" } })
        EXPECT_EQ(formatTrafficBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    EXPECT_EQ(trafficRateText(1.0), QStringLiteral("1"));
    EXPECT_EQ(trafficRateText(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(trafficRateText(0.1), QStringLiteral("0.1"));
}

// Page tests whose fetch is scripted: the answers say what each request returns, the gate decides
// when it returns, and requests counts how many were started.
class TrafficLogPage : public ViewsStateFixture {
protected:
    /// Answers taken in order; a null answer fails the fetch.
    QList<std::optional<Json>> answers;
    std::shared_ptr<Completer<bool>> gate;
    int requests = 0;

    SubscriptionPageModel::Fetch fetch()
    {
        return [this]() -> QCoro::Task<Json> {
            ++requests;
            // The fetch keeps its own pointer to the gate, so a test may reset or replace the
            // member while this request is still waiting.
            const auto wait = gate;
            if (wait)
                co_await wait->future();
            // The answer is taken after the gate opens, and a request beyond the prepared ones
            // gets an empty object instead of failing.
            const std::optional<Json> next
                = answers.isEmpty() ? std::optional<Json>(Json::object()) : answers.takeFirst();
            if (!next)
                throw std::runtime_error("connection refused");
            co_return *next;
        };
    }

    // Makes one record per day, oldest first, with rates alternating between 1.0 and 1.5. The LL
    // suffix matters: from the second day on the download count exceeds a 32-bit int, as
    // 1610612736 * 2 is 3221225472.
    static Json days(int count)
    {
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(Json { { "record_at", 1717113600 + i * 86400 },
                                  { "u", 52428800 * (i + 1) },
                                  { "d", 1610612736LL * (i + 1) },
                                  { "server_rate", i % 2 ? 1.5 : 1.0 } });
        return Json { { "data", list } };
    }

    // Sets the language, skin and theme that the page is grabbed in; it is called before load, so
    // the view is built with them.
    void shipped(bool dark)
    {
        Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }

    void TearDown() override
    {
        // The base takes the view down first, so the language changes back with no page left to
        // update.
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }

    // An item that does not exist and one that is hidden both count as not shown.
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }
};

TEST_F(TrafficLogPage, FailureThenRetryThenAStaleRefreshAndItsRecovery)
{
    // Consumed in order: the first load fails, the retry gives 3 records, the refresh fails and
    // the last one gives 4.
    answers = { std::nullopt, days(3), std::nullopt, days(4) };
    // Holds the first fetch open, as the loading state could otherwise be over before the page is
    // looked at.
    gate = Completer<bool>::create();
    SubscriptionPageModel model(fetch());
    // Declared after the model, so it runs before the model is destroyed and the view never
    // outlives the object it is bound to. The same order is kept wherever a page is loaded.
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    shipped(false);
    ASSERT_TRUE(load("SubscriptionPage { model: pageModel }", QSize(390, 640)));
    EXPECT_TRUE(model.loading());
    EXPECT_TRUE(shown("traffic-loading"));
    EXPECT_FALSE(find("traffic-refresh")->isEnabled());
    gate->complete(true);
    // Later fetches find no gate and run straight through.
    gate.reset();
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_FALSE(model.error().isEmpty());
    EXPECT_TRUE(shown("traffic-load-failed"));
    settle(100);
    grab(QStringLiteral("traffic_log_load_failed"));

    tap(find("traffic-retry"));
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_EQ(model.logs().size(), 3);
    // The page lists newest first, so row 0 is the third day, i = 2, and row 1 is i = 1 with its
    // rate of 1.5.
    EXPECT_EQ(model.logs()[0].toMap()[QStringLiteral("date")],
              QDateTime::fromSecsSinceEpoch(1717113600 + 2 * 86400).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(model.logs()[1].toMap()[QStringLiteral("rate")], QStringLiteral("1.5"));
    EXPECT_TRUE(shown("traffic-list"));
    EXPECT_FALSE(shown("traffic-stale"));

    tap(find("traffic-refresh"));
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    // A failed refresh keeps the earlier records and marks them as stale; the full error page is
    // for a load that has nothing to show.
    EXPECT_EQ(model.logs().size(), 3);
    EXPECT_TRUE(shown("traffic-stale"));
    settle(800);
    grab(QStringLiteral("traffic_log_stale"));
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    EXPECT_EQ(model.logs().size(), 4);
    EXPECT_FALSE(shown("traffic-stale"));
    EXPECT_EQ(requests, 4);
}

TEST_F(TrafficLogPage, GrabsTheListAndTheEmptyState)
{
    // Each pass has its own model and guard, so the light page is gone before the dark one is
    // loaded.
    for (bool dark : { false, true }) {
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        answers = { days(6) };
        SubscriptionPageModel model(fetch());
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        shipped(dark);
        ASSERT_TRUE(load("SubscriptionPage { model: pageModel }", QSize(390, 700)));
        ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
        settle(800);
        grab(QStringLiteral("traffic_log") + suffix);
    }
    answers = { Json { { "data", Json::array() } } };
    SubscriptionPageModel empty(fetch());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &empty);
    shipped(false);
    ASSERT_TRUE(load("SubscriptionPage { model: pageModel }", QSize(390, 500)));
    ASSERT_TRUE(waitUntil([&] { return !empty.loading(); }));
    EXPECT_TRUE(shown("traffic-empty"));
    settle(800);
    grab(QStringLiteral("traffic_log_empty"));
}

// The model is destroyed while its fetch waits at the gate, and the reply then arrives with nobody
// to take it. The request was counted before the wait, so the count is 1; the spin lets the late
// reply run, which must not touch the destroyed model.
TEST_F(TrafficLogPage, APageClosedDuringAFetchIsLeftAlone)
{
    gate = Completer<bool>::create();
    answers = { days(1) };
    auto model = std::make_unique<SubscriptionPageModel>(fetch());
    model.reset();
    gate->complete(true);
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(requests, 1);
}

} // namespace
} // namespace kestivo::test
